#pragma once

#include "filehop/core/secretstore.h"

#include <memory>

namespace filehop {

// The desktop's secret store, reached through the Secret Service on the user's session bus; nothing in
// a build without it. Whether one runs is asked at each use (SecretStore::running), so the object may
// be made before the desktop has started one. A program without a Qt application object gets one
// made here, in the thread that calls this (the main thread), and kept for the life of the store.
std::unique_ptr<SecretStore> openDesktopSecretStore();

} // namespace filehop
