#pragma once

#include "Wave.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct FixedSource {
    float celsius;
};

// The machine's own sensors, read from a Linux sysfs class folder. An empty
// folder stands for the platform's default.
struct HostSensorSource {
    std::filesystem::path classFolder;
};

using TemperatureSource = std::variant<FixedSource, WaveSource, HostSensorSource>;

struct CommandLineError {
    std::string message; // UTF-8, one line
};

inline constexpr char kUsage[] =
    "usage: SensorHost [--temp <celsius> | --wave <min> <max> <seconds> | --sensor-root <folder>]";

// Takes the arguments without the program name. Without any, the host's sensors are read.
std::variant<TemperatureSource, CommandLineError>
ParseCommandLine(std::span<const std::wstring> arguments);

// The arguments of the command line as the system handed it over, after the words that name this
// program. It comes as the starter wrote it: an unquoted path with spaces arrives as several
// words, so after the first word the words that complete the program's path are skipped as well.
// They complete it when the words so far, joined by spaces, spell `modulePath` or its end from a
// folder on (a relative start), compared without regard to case, to doubled separators or to runs
// of spaces. Words that only begin the path are arguments like any other.
std::vector<std::wstring> ProgramArguments(std::wstring_view commandLine,
                                           std::wstring_view modulePath);
