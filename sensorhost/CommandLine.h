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

// What the machine's sensors stand in for while none can be read, so that a display still shows
// the temperature moving. The usage text below and SensorHost's diagnostic repeat its numbers.
inline constexpr WaveSource kNoSensorWave{35.0f, 85.0f, 60.0f};

inline constexpr char kArgumentsFileName[] = "SensorHost.args";

inline constexpr char kUsage[] =
    "usage: SensorHost [--temp <celsius> | --wave <min> <max> <seconds> | --sensor-root <folder>]\n"
    "Without arguments it takes them from SensorHost.args beside it: its first line that is\n"
    "neither blank nor a # comment, in UTF-8, words separated by spaces, no quotes.\n"
    "Without that file it reads the machine's CPU sensor; while none can be read, it publishes\n"
    "a wave from 35 to 85 \u00B0C over 60 seconds.";

// Takes the arguments without the program name. Without any, the host's sensors are read.
std::variant<TemperatureSource, CommandLineError>
ParseCommandLine(std::span<const std::wstring> arguments);

// The arguments written in an arguments file, from its bytes: the words of its first line that is
// neither blank nor a comment (# first), split at spaces and tabs. The words are not quoted, so
// none can hold a space; a quote is refused rather than kept as part of a word. UTF-8 with or
// without a byte order mark, LF or CRLF line ends. A file with no such line gives no arguments.
std::variant<std::vector<std::wstring>, CommandLineError>
ArgumentsFileWords(std::string_view contents);

// The arguments of the command line as the system handed it over, after the words that name this
// program. It comes as the starter wrote it: an unquoted path with spaces arrives as several
// words, so after the first word the words that complete the program's path are skipped as well.
// They complete it when the words so far, joined by spaces, spell `modulePath` or its end from a
// folder on (a relative start), compared without regard to case, to doubled separators or to runs
// of spaces. Words that only begin the path are arguments like any other.
std::vector<std::wstring> ProgramArguments(std::wstring_view commandLine,
                                           std::wstring_view modulePath);
