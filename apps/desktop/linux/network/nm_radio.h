#pragma once

// The Wi-Fi radio through NetworkManager's command-line client.

#include <chrono>
#include <memory>

#include "ports/desktop.h"
#include "ports/host.h"

namespace qev::desktop {

class NMRadio {
 public:
  NMRadio(std::shared_ptr<ports::Runner> run, std::shared_ptr<ports::Clock> clock,
          std::chrono::milliseconds limit = std::chrono::seconds(2))
      : run_(std::move(run)), clock_(std::move(clock)), limit_(limit) {}
  // Off when the radio cannot be read; the SSID is empty when not associated.
  ports::WiFiState Status();
  // Reads the radio first; one that cannot be read is left as it is.
  qev::Status Toggle();

 private:
  ports::RunReply nmcli(const std::vector<std::string>& args);
  std::shared_ptr<ports::Runner> run_;
  std::shared_ptr<ports::Clock> clock_;
  std::chrono::milliseconds limit_;
};

// A radio when nmcli is installed, else none.
std::shared_ptr<NMRadio> NewNMRadio(std::shared_ptr<ports::Runner> run,
                                    std::shared_ptr<ports::Clock> clock);

}  // namespace qev::desktop
