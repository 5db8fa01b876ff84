#pragma once

// The per-user folder of the program's files. Files in it are written with
// contrib::common::WriteFileAtomic.

#include <string>
#include <string_view>
#include <vector>

#include "kernel/error.h"
#include "ports/host.h"

namespace qev::desktop {

// "qev" inside the XDG configuration folder ($XDG_CONFIG_HOME, else ~/.config), or inside the
// system temporary folder when neither can be had. Read from the environment on every call.
std::string QevFolder();

// Creates the folder and its missing parents with mode 755.
Status MakeFolders(const std::string& path);

class UserData final : public ports::UserData {
 public:
  explicit UserData(std::string folder) : folder_(std::move(folder)) {}
  using ports::UserData::Path;
  // The folder joined with the parts and cleaned; no parts: the folder itself.
  std::string Path(const std::vector<std::string>& parts) override;

 private:
  std::string folder_;
};

// The user-data service on QevFolder(), created if missing (a failure is ignored).
std::shared_ptr<UserData> NewUserData();

}  // namespace qev::desktop
