#pragma once

#include <arvolt/setupbook/setupbook.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Owns one configuration parsed from a text, and frees strings handed out by the API.
class ConfigFixture : public ::testing::Test
{
protected:
    void load(std::string const& xml)
    {
        avc_config_destroy(config_);
        config_ = nullptr;
        ASSERT_EQ(avc_config_create_from_string(&config_, xml.data(), static_cast<unsigned>(xml.size())),
                  AVC_SUCCESS)
            << lastError();
    }
    void TearDown() override { avc_config_destroy(config_); }

    static std::string lastError()
    {
        char const* text = avc_last_error_str();
        return text ? text : "(null)";
    }
    // Takes a malloc'ed string from the API.
    static std::string take(char* text)
    {
        std::string copy = text ? text : "(null)";
        std::free(text);
        return copy;
    }

    AvcConfig* config_ = nullptr;
};
