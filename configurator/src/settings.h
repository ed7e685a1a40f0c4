// Settings of CardIdConfigurator fixed at build time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quelt::configurator {

inline constexpr std::string_view kProgramName = "CardIdConfigurator";
inline constexpr std::string_view kTableFileName = "ConfId.cid";

// The private /24 network of the factory defaults: a card k without a table
// file is shown at <network>.(k + 1), port 9004 + k, not in use.
using NetworkPrefix = std::array<std::int32_t, 3>;
inline constexpr NetworkPrefix kDefaultNetwork = {192, 168, 100};
inline constexpr std::int32_t kDefaultFirstPort = 9004;

}  // namespace quelt::configurator
