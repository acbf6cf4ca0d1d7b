/*
 * Central error handling for the C interface: a message kept per thread, helpers that pair it with
 * a status code, and a wrapper that maps exceptions to codes. The message is malloc memory,
 * replaced on each new error and freed when the thread ends. The string copier used for output
 * parameters lives here too.
 */
#include <arvolt/setupbook/ErrorHandling.h>
#include <arvolt/setupbook/Exceptions.h>
#include <arvolt/setupbook/setupbook.h>

#include <Poco/Exception.h>
#include <Poco/SAX/SAXException.h>

#include <cstdlib>
#include <cstring>
#include <ios>
#include <new>

thread_local char* avc_errstring = nullptr;

namespace {

// Frees the thread's last-error text when the thread ends; the variable itself stays exported.
struct LastErrorRelease
{
    ~LastErrorRelease()
    {
        std::free(avc_errstring);
        avc_errstring = nullptr;
    }
};

int fail(int status, std::string const& text)
{
    setErrorMessage(text);
    return status;
}

} // namespace

void setErrorMessage(std::string const& text)
{
    // Passing this line for the first time on a thread registers the destructor that frees the
    // text at thread exit. Threads that never record an error skip this entirely.
    thread_local LastErrorRelease release;
    (void)release;
    // Pointers obtained earlier from avc_last_error_str on this thread become invalid here.
    std::free(avc_errstring);
    avc_errstring = static_cast<char*>(std::malloc(text.size() + 1));
    // If the allocation failed, the message is lost and the pointer stays null, but callers still
    // get their status code.
    if (avc_errstring != nullptr)
        std::memcpy(avc_errstring, text.c_str(), text.size() + 1);
}

int returnError(int status)
{
    return returnError(status, "Detailed message not specified");
}

int returnError(int status, std::string const& text)
{
    return fail(status, text);
}

// The copy comes from malloc, so it must be released with free, not delete. The output is written
// last and stays unchanged when the allocation throws.
void duplicateString(std::string const& text, char** out)
{
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr)
        throw std::bad_alloc();
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    *out = copy;
}

// Handlers are tried from top to bottom, so derived types must stay above their bases. With
// Poco::Exception moved to the top, a missing file would come back as AVC_UNKNOWN_ERROR instead of
// AVC_FILE_NOT_FOUND.
int tryCatch(std::function<int()> const& call)
{
    try {
        return call();
    } catch (Poco::XML::SAXParseException const& e) {
        return fail(AVC_CONFIG_MALFORMED, e.displayText());
    } catch (Poco::FileNotFoundException const& e) {
        return fail(AVC_FILE_NOT_FOUND, e.displayText());
    } catch (Poco::SyntaxException const& e) {
        return fail(AVC_CONFIG_MALFORMED, e.displayText());
    } catch (Poco::Exception const& e) {
        return fail(AVC_UNKNOWN_ERROR, e.displayText());
    } catch (NodeMalformedException const& e) {
        return fail(AVC_CONFIG_MALFORMED, e.what());
    } catch (InvalidVersionStringException const& e) {
        return fail(AVC_CONFIG_MALFORMED, e.what());
    } catch (std::bad_alloc const& e) {
        return fail(AVC_OUT_OF_MEMORY, e.what());
    } catch (std::ios_base::failure const& e) {
        return fail(AVC_IO_FAILURE, e.what());
    } catch (std::exception const& e) {
        return fail(AVC_UNKNOWN_ERROR, e.what());
    } catch (...) {
        // Catches thrown values outside both exception hierarchies, so that they do not escape
        // into C callers.
        return fail(AVC_UNKNOWN_ERROR, "No idea what happened, seriously");
    }
}
