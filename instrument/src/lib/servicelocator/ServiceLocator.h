/*
 * Registers service objects by type, tying each registration to the life of a wrapper.
 * Constructing a Service adds it to the locator and destroying it takes it out again, so a scope
 * or smart pointer around the wrapper controls both. The locator stores plain pointers and owns
 * nothing, so it must outlive the wrappers that refer to it. Its mutex guards the map, not the use
 * of the services.
 */
#pragma once

#include "tavutil/Assertion.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace tgx {

// Polymorphic base of the service wrappers.
class ServiceBase
{
public:
    virtual ~ServiceBase() = default;
};

// At most one registered service object per type, keyed by the type's hash code.
class ServiceLocator
{
public:
    // T has to be named by the caller, since the argument reveals only the base class; the key
    // comes from T.
    template <typename T> void add(ServiceBase& service)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto it = m_services.find(index<T>());
        if (!(it == m_services.cend())) {
            throw std::logic_error(assertion::text("it == m_services.cend()",
                                                   violation<T>("this service is already registered"),
                                                   "src/lib/servicelocator/ServiceLocator", 91));
        }
        m_services.emplace(index<T>(), &service);
    }

    template <typename T> void remove(ServiceBase& s)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto it = m_services.find(index<T>());
        if (!(it != m_services.end())) {
            throw std::logic_error(assertion::text("it != m_services.end()",
                                                   violation<T>("not found in services map"),
                                                   "src/lib/servicelocator/ServiceLocator", 107));
        }
        // Compares identity, so a wrapper that was not the one registered cannot remove another's
        // entry.
        if (!(it->second == &s)) {
            throw std::logic_error(assertion::text("it->second == &s",
                                                   violation<T>("does not match with service in map"),
                                                   "src/lib/servicelocator/ServiceLocator", 108));
        }
        m_services.erase(it);
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_services.size();
    }

private:
    template <typename T> static std::size_t index()
    {
        // Computed once per T and then reused.
        static const std::size_t value = typeid(T).hash_code();
        return value;
    }
    template <typename T> static std::string violation(const char* what)
    {
        return std::string("Service locator violation for ") + typeid(T).name() + ": " + what;
    }

    std::map<std::size_t, ServiceBase*> m_services;
    mutable std::mutex m_mutex;
};

// Owns one service object and keeps it registered with the locator for its own lifetime.
template <typename T> class Service : public ServiceBase
{
public:
    Service(ServiceLocator& locator, T* object) : m_locator(locator), m_object(object)
    {
        try {
            m_locator.template add<T>(*this);
        } catch (...) {
            // The wrapper owns the object from the call on, even when registration fails: its
            // destructor does not run then, so the object is deleted here.
            delete m_object;
            throw;
        }
    }
    ~Service() override
    {
        // An exception leaving a destructor would end the program, so a refused removal is
        // dropped. The entry goes before the object is deleted, so the locator does not list a
        // wrapper whose object is gone.
        try {
            m_locator.template remove<T>(*this);
        } catch (...) {
        }
        delete m_object;
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The reference is good for as long as the wrapper lives.
    T& get() const { return *m_object; }

private:
    ServiceLocator& m_locator;
    T* m_object;
};

} // namespace tgx
