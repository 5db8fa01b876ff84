#pragma once

// Two fixed Wi-Fi rows: the radio's state with a toggle, and the system's Wi-Fi settings.

#include <memory>
#include <string>
#include <vector>

#include "kernel/launcher.h"
#include "ports/desktop.h"
#include "ports/host.h"

namespace qev::contrib::network {

// Adds the provider and both commands. The desktop reads and switches the radio and opens the
// settings. Without a desktop, a runner for "darwin" gets a radio over its Wi-Fi tool; otherwise
// the toggle row shows the radio off, toggling only hides and so does opening the settings.
void Register(kernel::Launcher& launcher, std::shared_ptr<ports::Desktop> desktop,
              std::shared_ptr<ports::Runner> runner);

// ---- internal to the module ----

using Status = ports::WiFiState;

class Radio {
 public:
  virtual ~Radio() = default;
  // Off when the radio cannot be read.
  virtual network::Status Status() = 0;
  virtual qev::Status Toggle() = 0;
};

// The desktop's radio.
class desktopRadio final : public Radio {
 public:
  explicit desktopRadio(std::shared_ptr<ports::Desktop> desktop) : desktop(std::move(desktop)) {}
  network::Status Status() override;
  qev::Status Toggle() override { return desktop->ToggleWiFi(); }

 private:
  std::shared_ptr<ports::Desktop> desktop;
};

class provider final : public kernel::Provider {
 public:
  explicit provider(std::shared_ptr<Radio> radio) : radio(std::move(radio)) {}
  std::string ID() const override { return "qev.network"; }
  int Priority() const override { return 33; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

  const std::shared_ptr<Radio> radio;
};

// The radio of a Mac, through "/usr/sbin/networksetup".
class darwinRadio final : public Radio {
 public:
  explicit darwinRadio(std::shared_ptr<ports::Runner> run) : run(std::move(run)) {}
  network::Status Status() override;
  qev::Status Toggle() override;
  // The Wi-Fi interface's name; "en0" when none is listed.
  std::string device();

 private:
  ports::RunReply networksetup(const std::vector<std::string>& args);
  std::shared_ptr<ports::Runner> run;
};

}  // namespace qev::contrib::network
