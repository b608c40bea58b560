/*
 * Gives each kind of local core start-up failure a fixed one-byte number and its printed name.
 * Zero is a real failure, so a zeroed byte does not mean success; the separate value 255 says that
 * nothing failed.
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace vornai_vizez_desktop::sidecar {

// The kind of a local core start-up failure, printed by its name in "vornai_startup_failure=<name>".
enum class StartupFailure : std::uint8_t {
  // The kinds run from 0 to 12 and must stay clear of 255, which a byte uses for "no failure".
  DataDirectory = 0,
  PortUnavailable = 1,
  StaleCapability = 2,
  SidecarResolution = 3,
  SidecarSpawn = 4,
  CapabilityInvalid = 5,
  SidecarUnavailable = 6,
  BootstrapTimeout = 7,
  HealthContract = 8,
  WebBundleUnavailable = 9,
  CapabilityConsumption = 10,
  Navigation = 11,
  SidecarIdentity = 12,
};

// Where a byte must say "no failure".
inline constexpr std::uint8_t kNoStartupFailure = 255;

constexpr std::string_view startup_failure_name(StartupFailure failure) {
  // Without a default case, a compiler that warns about switches can point out a kind added
  // without a name.
  switch (failure) {
    case StartupFailure::DataDirectory: return "DataDirectory";
    case StartupFailure::PortUnavailable: return "PortUnavailable";
    case StartupFailure::StaleCapability: return "StaleCapability";
    case StartupFailure::SidecarResolution: return "SidecarResolution";
    case StartupFailure::SidecarSpawn: return "SidecarSpawn";
    case StartupFailure::CapabilityInvalid: return "CapabilityInvalid";
    case StartupFailure::SidecarUnavailable: return "SidecarUnavailable";
    case StartupFailure::BootstrapTimeout: return "BootstrapTimeout";
    case StartupFailure::HealthContract: return "HealthContract";
    case StartupFailure::WebBundleUnavailable: return "WebBundleUnavailable";
    case StartupFailure::CapabilityConsumption: return "CapabilityConsumption";
    case StartupFailure::Navigation: return "Navigation";
    case StartupFailure::SidecarIdentity: return "SidecarIdentity";
  }
  // Reached only by a value outside the enumerators, such as 255 cast to the type.
  return "";
}

}  // namespace vornai_vizez_desktop::sidecar
