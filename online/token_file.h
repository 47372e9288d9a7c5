// The sign-in token kept between runs: "account.token" in the user folder,
// exactly the token's 46 bytes, readable and writable by the owner only.
//
//   const SavedToken saved = token_load(user_dir());
//   if (!saved.ok && !saved.error.empty()) { /* log QM-ACC-03 with saved.error */ }
//   std::string err;
//   if (!token_save(user_dir(), token, &err)) { /* log QM-ACC-04 with err */ }
//   token_forget(user_dir());
//
// The file is replaced through "account.token.tmp", synced to disk before the
// rename, so a crash leaves the old token or the new one, never a torn or
// empty file. None of these functions logs.
#pragma once

#include <string>
#include <string_view>

namespace qm {

struct SavedToken {
  bool ok = false;
  std::string token;
  std::string error;  // empty when there is no file (nobody ever signed in)
};

// `folder` ends in '/', as user_dir() gives it.
SavedToken token_load(const std::string& folder);
// True when the file now holds the token; on failure *err says why and no
// ".tmp" file is left behind.
bool token_save(const std::string& folder, std::string_view token, std::string* err);
// Deletes the file when it is there; nothing else.
void token_forget(const std::string& folder);

}  // namespace qm
