#pragma once

#include "common/core/error.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace filehop {

// The secret store failed to answer, refused or was stopped; the message says which and why.
class SecretStoreError final : public common::Error
{
public:
    using common::Error::Error;
};

// A store of secrets outside the settings files, such as the desktop's Secret Service. Keys are
// texts of the caller's choice; secrets are UTF-8 texts. Calls may come from any thread and block
// until the store has answered; `cancel`, when given and set, ends a wait early with SecretStoreError.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // Whether a store runs now to take and give secrets. Asking never starts one (a store started on
    // demand would ask the user to unlock it, or hang without a display).
    virtual bool running() = 0;
    // Nothing when the store holds no secret under `key`.
    virtual std::optional<std::string> read(std::string_view key, const std::atomic<bool>* cancel = nullptr) = 0;
    virtual void write(std::string_view key, std::string_view secret) = 0;
    // Nothing happens when the store holds no secret under `key`.
    virtual void remove(std::string_view key) = 0;
    // What the store is, for messages: "the desktop's secret store".
    virtual std::string description() const = 0;
};

} // namespace filehop
