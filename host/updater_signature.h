// Checks minisign signatures (Ed25519) with libsodium.
#pragma once

#include <string>
#include <string_view>

namespace caromi {

// Empty when `data` carries a valid signature by the key; else why not.
// `publicKey` is the base64 text of a minisign public-key file (its key line
// alone is accepted too); `signatureFile` is the text of a .minisig file.
// Both prehashed (BLAKE2b, "ED") and legacy ("Ed") signatures are accepted,
// and the trusted comment's global signature must hold.
std::string verifyMinisign(std::string_view data, std::string_view signatureFile,
                           std::string_view publicKey);

struct MinisignCheck {
  std::string error;           // empty when the signature holds
  std::string trustedComment;  // the signed comment, set only when it holds
};

// verifyMinisign, also answering the trusted comment the signature covers.
MinisignCheck checkMinisign(std::string_view data, std::string_view signatureFile,
                            std::string_view publicKey);

// Whether `publicKey` is a usable verification key (the setting's form).
bool validMinisignKey(std::string_view publicKey);

}  // namespace caromi
