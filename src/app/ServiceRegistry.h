#pragma once

#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

// One instance per type, registered once at start-up and fetched by type from anywhere. Nothing is ever
// unregistered except by reset() in tests.
class ServiceRegistry
{
public:
    class Error : public std::logic_error
    {
    public:
        using std::logic_error::logic_error;
    };

    template<typename T> static T& add(std::shared_ptr<T> instance)
    {
        auto& services = map();
        const std::type_index key(typeid(T));
        if (services.count(key))
            throw Error(std::string("a service of this type is already registered: ") + typeid(T).name());
        T& ref = *instance;
        services.emplace(key, std::shared_ptr<void>(std::move(instance)));
        return ref;
    }

    template<typename T, typename... Args> static T& emplace(Args&&... args)
    {
        return add(std::make_shared<T>(std::forward<Args>(args)...));
    }

    template<typename T> static T& get()
    {
        auto& services = map();
        auto it = services.find(std::type_index(typeid(T)));
        if (it == services.end())
            throw Error(std::string("no service of this type is registered: ") + typeid(T).name());
        return *static_cast<T*>(it->second.get());
    }

    template<typename T> static bool has() { return map().count(std::type_index(typeid(T))) != 0; }

    // Drops every service: for the end of the process and for tests.
    static void reset() { map().clear(); }

private:
    static std::unordered_map<std::type_index, std::shared_ptr<void>>& map()
    {
        static std::unordered_map<std::type_index, std::shared_ptr<void>> services;
        return services;
    }
};
