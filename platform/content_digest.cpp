/*
 * Computes SHA-256 over data given in parts, through libcrypto functions looked up at run time.
 * The first digester constructed triggers the single load, whose result all digesters share. Each
 * then owns a context and goes through begin, add and end. A libcrypto failure frees that context,
 * which disables the digester for good.
 */
#include "platform/content_digest.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include "platform/shared_library.h"

namespace smx {

namespace {

// decltype takes only the types from OpenSSL's headers, so these declarations need no linking
// against libcrypto.
struct Crypto {
  decltype(&EVP_MD_fetch) fetch = nullptr;
  decltype(&EVP_MD_CTX_new) newContext = nullptr;
  decltype(&EVP_MD_CTX_free) freeContext = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
  EVP_MD* sha256 = nullptr;  // fetched once, kept until the program ends
};

bool load(Crypto& c) {
  // The major version is that of the headers the pointer types come from.
  void* library = openSharedLibrary("libcrypto", OPENSSL_VERSION_MAJOR);
  if (!library) return false;
  const bool found = lookUpFunction(library, "EVP_MD_fetch", c.fetch) &&
                     lookUpFunction(library, "EVP_MD_CTX_new", c.newContext) &&
                     lookUpFunction(library, "EVP_MD_CTX_free", c.freeContext) &&
                     lookUpFunction(library, "EVP_DigestInit_ex", c.init) &&
                     lookUpFunction(library, "EVP_DigestUpdate", c.update) &&
                     lookUpFunction(library, "EVP_DigestFinal_ex", c.final);
  if (!found) return false;
  c.sha256 = c.fetch(nullptr, "SHA256", nullptr);
  return c.sha256 != nullptr;
}

struct Loaded {
  Crypto crypto;
  bool ok = false;
  Loaded() { ok = load(crypto); }
};

const Crypto* crypto() {
  // Initialised once, even with several threads; a failed load is remembered and not retried.
  static const Loaded once;
  return once.ok ? &once.crypto : nullptr;
}

}  // namespace

ContentDigester::ContentDigester() {
  if (const Crypto* c = crypto()) context_ = c->newContext();
}

ContentDigester::~ContentDigester() {
  // A non-null context_ implies the load succeeded, so crypto() is not null here or in the methods
  // below.
  if (context_) crypto()->freeContext(static_cast<EVP_MD_CTX*>(context_));
}

void ContentDigester::fail() {
  if (context_) crypto()->freeContext(static_cast<EVP_MD_CTX*>(context_));
  // Cleared so that the destructor does not free the context again.
  context_ = nullptr;
  failed_ = true;
}

void ContentDigester::begin() {
  failed_ = false;
  if (!context_) return;
  const Crypto* c = crypto();
  // Initialising also discards a digest left unfinished.
  if (c->init(static_cast<EVP_MD_CTX*>(context_), c->sha256, nullptr) != 1) fail();
}

void ContentDigester::add(const void* data, std::size_t bytes) {
  if (context_ && crypto()->update(static_cast<EVP_MD_CTX*>(context_), data, bytes) != 1) fail();
}

bool ContentDigester::end(ContentDigest& out) {
  if (!context_ || failed_) return false;
  // Filled locally so that out stays untouched on failure.
  ContentDigest d;
  unsigned int length = 0;
  if (crypto()->final(static_cast<EVP_MD_CTX*>(context_), d.bytes, &length) != 1 || length != sizeof d.bytes) {
    fail();
    return false;
  }
  out = d;
  return true;
}

}  // namespace smx
