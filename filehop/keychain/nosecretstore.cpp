/*
 * Serves builds without a desktop secret store: the opener returns null.
 */
#include "filehop/keychain/desktopsecretstore.h"

namespace filehop {

std::unique_ptr<SecretStore> openDesktopSecretStore()
{
    return nullptr;
}

} // namespace filehop
