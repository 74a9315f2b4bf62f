#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kit {

// The error of a fallible kit operation: a message for the log or the user.
struct Error {
    std::string message;
};

// A value or an error, for decode, encode, file I/O and device access. The caller decides
// whether to log, retry or give up.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : v_(std::move(value))
    {
    }
    Result(Error error)
        : v_(std::move(error))
    {
    }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value()
    {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const
    {
        assert(ok());
        return std::get<0>(v_);
    }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const
    {
        assert(!ok());
        return std::get<1>(v_).message;
    }
    T releaseValue() { return std::move(value()); }

private:
    std::variant<T, Error> v_;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : error_(std::move(error.message))
    {
    }
    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const
    {
        assert(!ok());
        return *error_;
    }

private:
    std::optional<std::string> error_;
};

inline Error makeError(std::string message)
{
    return Error { std::move(message) };
}

}
