/*
 * Unit tests that call SensorHost's parts in the test process instead of running the program.
 * Command-line words are parsed into either a TemperatureSource (a variant of host-sensor, fixed
 * and wave sources) or a CommandLineError whose message names the mistake. ProgramArguments strips
 * the program's own path from a raw command line. ArgumentsFileWords turns an arguments file's
 * bytes into words that then go through the same parser. WaveValue is checked as a function of
 * time, and ReadHostCpuTemperature is checked against sysfs-style folder trees that each test
 * builds and deletes.
 */
#include "CommandLine.h"
#include "HostSensors.h"
#include "Wave.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Takes the vector by value so that each test can pass a brace list of words.
std::variant<TemperatureSource, CommandLineError> Parse(std::vector<std::wstring> arguments) {
    return ParseCommandLine(arguments);
}

TEST(SensorHostCommandLine, AcceptsOneSource) {
    // No arguments selects the host's own sensors, with an empty class folder.
    const auto none = Parse({});
    ASSERT_TRUE(std::holds_alternative<TemperatureSource>(none));
    const auto* host = std::get_if<HostSensorSource>(&std::get<TemperatureSource>(none));
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->classFolder.empty());

    const auto fixed = Parse({L"--temp", L"-4.25"});
    ASSERT_TRUE(std::holds_alternative<TemperatureSource>(fixed));
    EXPECT_EQ(std::get<FixedSource>(std::get<TemperatureSource>(fixed)).celsius, -4.25f);

    const auto wave = Parse({L"--wave", L"35", L"85.5", L"12"});
    ASSERT_TRUE(std::holds_alternative<TemperatureSource>(wave));
    const WaveSource& w = std::get<WaveSource>(std::get<TemperatureSource>(wave));
    EXPECT_EQ(w.minimum, 35.0f);
    EXPECT_EQ(w.maximum, 85.5f);
    EXPECT_EQ(w.periodSeconds, 12.0f);

    // A flat wave is a fixed value, not a mistake.
    EXPECT_TRUE(std::holds_alternative<TemperatureSource>(Parse({L"--wave", L"50", L"50", L"1"})));

    // A folder with a space arrives as one word and is kept whole as the path.
    const auto tree = Parse({L"--sensor-root", LR"(C:\fake sys\class)"});
    ASSERT_TRUE(std::holds_alternative<TemperatureSource>(tree));
    EXPECT_EQ(std::get<HostSensorSource>(std::get<TemperatureSource>(tree)).classFolder,
              fs::path(LR"(C:\fake sys\class)"));
}

// Each case must be refused, with a message that contains the offending text. Numbers are strict:
// a leading space, trailing letters, nan, infinities, full-width digits and 1e39, which is above
// the largest float, all fail. A wave needs a minimum not above its maximum and a positive period,
// and at most one source may be given.
TEST(SensorHostCommandLine, RejectsMistakesWithAMessageThatNamesThem) {
    const struct {
        std::vector<std::wstring> arguments;
        std::string mentions;
    } cases[] = {
        {{L"--tmp", L"40"}, "\"--tmp\""},
        {{L"40"}, "\"40\""},
        {{L"--temp"}, "--temp needs 1 value"},
        {{L"--temp", L"abc"}, "\"abc\" is not a finite number"},
        {{L"--temp", L"42x"}, "\"42x\""},
        {{L"--temp", L""}, "\"\""},
        {{L"--temp", L" 42"}, "\" 42\""},
        {{L"--temp", L"nan"}, "\"nan\""},
        {{L"--temp", L"-inf"}, "\"-inf\""},
        {{L"--temp", L"1e39"}, "\"1e39\""},                       // beyond a float
        {{L"--temp", L"\xFF14\xFF12"}, "is not a finite number"}, // full-width digits
        {{L"--wave", L"30", L"60"}, "--wave needs 3 values"},
        {{L"--wave", L"30", L"nan", L"5"}, "\"nan\""},
        {{L"--wave", L"60", L"30", L"5"}, "minimum \"60\" is above the maximum \"30\""},
        {{L"--wave", L"30", L"60", L"0"}, "period \"0\""},
        {{L"--wave", L"30", L"60", L"-2"}, "period \"-2\""},
        {{L"--temp", L"40", L"--temp", L"41"}, "only one of"},
        {{L"--temp", L"40", L"--wave", L"30", L"60", L"5"}, "only one of"},
        {{L"--sensor-root", L"C:\\x", L"--temp", L"40"}, "only one of"},
        {{L"--sensor-root"}, "--sensor-root needs 1 value"},
        {{L"--sensor-root", L""}, "needs a folder name"},
    };
    for (const auto& c : cases) {
        const auto result = Parse(c.arguments);
        const auto* error = std::get_if<CommandLineError>(&result);
        ASSERT_NE(error, nullptr) << "accepted: " << c.mentions;
        EXPECT_NE(error->message.find(c.mentions), std::string::npos) << error->message;
    }
}

// The command line arrives as its starter wrote it. The application starts the program with its
// path alone, unquoted and with a doubled separator before the kit's folder.
TEST(SensorHostCommandLine, SkipsTheWordsOfItsOwnPath) {
    const std::wstring installed = LR"(C:\Program Files\Thermolink\SensorKit\SensorHost.exe)";
    const std::wstring tools = LR"(C:\Tools\Sensor Kit\SensorHost.exe)";
    using Words = std::vector<std::wstring>;
    const struct {
        const char* name;
        std::wstring modulePath;
        std::wstring commandLine;
        Words arguments;
    } cases[] = {
        {"quoted path", installed, L"\"" + installed + L"\" --temp 42.7", {L"--temp", L"42.7"}},
        {"unquoted path with spaces", installed, installed, {}},
        {"unquoted path with spaces and options",
         installed,
         installed + L" --wave 35 85 12",
         {L"--wave", L"35", L"85", L"12"}},
        {"as the application starts it",
         installed,
         LR"(C:\Program Files\Thermolink\\SensorKit\SensorHost.exe)",
         {}},
        {"other case and a quoted value",
         installed,
         LR"(c:\PROGRAM FILES\thermolink\sensorkit\sensorhost.EXE --sensor-root "C:\a b")",
         {L"--sensor-root", L"C:\\a b"}},
        {"path without spaces",
         LR"(C:\Tools\SensorHost.exe)",
         LR"(C:\Tools\SensorHost.exe --temp 40)",
         {L"--temp", L"40"}},
        {"file name alone", installed, L"SensorHost.exe --temp 40", {L"--temp", L"40"}},
        {"relative path with spaces",
         tools,
         LR"(Sensor Kit\SensorHost.exe --temp 40)",
         {L"--temp", L"40"}},
        {"run of spaces in the path",
         LR"(C:\Tools\My  Kit\SensorHost.exe)",
         LR"(C:\Tools\My  Kit\SensorHost.exe --temp 40)",
         {L"--temp", L"40"}},
        {"first word naming it otherwise", installed, L"sensor-host --temp 40", {L"--temp", L"40"}},
        {"empty", installed, L"", {}},
        {"words that only begin the path",
         installed,
         LR"(C:\Program Files --temp 40)",
         {L"Files", L"--temp", L"40"}},
        {"another program in its folder",
         installed,
         LR"(C:\Program Files\Thermolink\SensorKit\Other.exe --temp 40)",
         {LR"(Files\Thermolink\SensorKit\Other.exe)", L"--temp", L"40"}},
        {"an end of the path inside a folder name",
         tools,
         LR"(r Kit\SensorHost.exe --temp 40)",
         {LR"(Kit\SensorHost.exe)", L"--temp", L"40"}},
    };
    // ProgramArguments drops the leading words that name the program and returns the rest. It
    // matches them against the module path regardless of case and of a doubled separator, and also
    // accepts a relative path or the file name alone. When the leading words do not end that path
    // at a folder boundary, only the first word is dropped. So "C:\Program Files --temp 40" keeps
    // "Files", and "r Kit\SensorHost.exe" keeps "Kit\SensorHost.exe", because "r" is only part of
    // a folder name.
    for (const auto& c : cases)
        EXPECT_EQ(ProgramArguments(c.commandLine, c.modulePath), c.arguments) << c.name;
}

using Words = std::vector<std::wstring>;

// A file as an editor saves "Unicode" text: UTF-16, little end first.
std::string Utf16Bytes(std::wstring_view text, bool withByteOrderMark) {
    // wchar_t is 16 bits on Windows, so each character becomes its low byte followed by its high
    // byte; L"A" yields 0x41 then 0x00.
    std::string bytes = withByteOrderMark ? "\xFF\xFE" : "";
    for (const wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

TEST(SensorHostArgumentsFile, TakesTheWordsOfTheFirstLineThatIsNeitherBlankNorAComment) {
    // "as large as allowed" is kLimit − 9 newlines plus the 9 bytes of "--temp 40", exactly 64
    // KiB. The rejection test below uses one byte more.
    constexpr std::size_t kLimit = 64 * 1024;
    const struct {
        const char* name;
        std::string contents;
        Words words;
    } cases[] = {
        {"one line", "--temp 42.5", {L"--temp", L"42.5"}},
        {"line end", "--temp 42.5\n", {L"--temp", L"42.5"}},
        {"CRLF", "--wave 35 85 12\r\n", {L"--wave", L"35", L"85", L"12"}},
        {"comments and blank lines first",
         "# what the demo shows\n\n   \r\n\t# indented\n--temp 40\n",
         {L"--temp", L"40"}},
        {"only the first line counts", "--temp 40\n--temp 50\n", {L"--temp", L"40"}},
        {"byte order mark", "\xEF\xBB\xBF--temp 40\r\n", {L"--temp", L"40"}},
        {"byte order mark before a comment", "\xEF\xBB\xBF# demo\r\n--temp 40", {L"--temp", L"40"}},
        {"runs of spaces and tabs", " \t--wave\t35   85 12 \t", {L"--wave", L"35", L"85", L"12"}},
        {"UTF-8 folder name",
         "--sensor-root C:\\F\xC3\xBChler\\class",
         {L"--sensor-root", L"C:\\F\u00FChler\\class"}},
        {"a # after the start of a line belongs to a word",
         "--sensor-root C:\\kit#2",
         {L"--sensor-root", L"C:\\kit#2"}},
        {"as large as allowed", std::string(kLimit - 9, '\n') + "--temp 40", {L"--temp", L"40"}},
        {"empty", "", {}},
        {"only comments and blank lines", "# --temp 40\r\n\r\n  \n", {}},
        {"only a byte order mark", "\xEF\xBB\xBF", {}},
    };
    // A # starts a comment only as the first non-blank character of a line. Only the first line
    // that is neither blank nor a comment gives words, split at runs of spaces and tabs. A file
    // with no such line gives an empty list rather than an error. UTF-8 text is converted to wide
    // characters, as the folder-name case shows.
    for (const auto& c : cases) {
        const auto result = ArgumentsFileWords(c.contents);
        const auto* words = std::get_if<Words>(&result);
        ASSERT_NE(words, nullptr) << c.name << ": " << std::get<CommandLineError>(result).message;
        EXPECT_EQ(*words, c.words) << c.name;
    }
}

// What is wrong with a file's text, whether in the text itself or in the arguments it holds,
// which go through the same parser as the command line's.
std::optional<std::string> ArgumentsFileError(const std::string& contents) {
    // Text errors are reported before any argument error, since the parser only runs on words the
    // file yielded.
    const auto words = ArgumentsFileWords(contents);
    if (const auto* error = std::get_if<CommandLineError>(&words))
        return error->message;
    const auto parsed = ParseCommandLine(std::get<Words>(words));
    if (const auto* error = std::get_if<CommandLineError>(&parsed))
        return error->message;
    return std::nullopt;
}

TEST(SensorHostArgumentsFile, RejectsMistakesWithAMessageThatNamesThem) {
    const struct {
        const char* name;
        std::string contents;
        std::string mentions;
    } cases[] = {
        {"bad option", "--tmp 40", "unknown option \"--tmp\""},
        {"bad value", "# demo\r\n--temp forty\r\n", "\"forty\" is not a finite number"},
        {"two sources", "--temp 40 --wave 30 60 5", "only one of"},
        {"comment after the arguments", "--temp 40 # usual", "unknown option \"#\""},
        {"quoted value", "--temp \"42\"", "quotes are not understood"},
        {"quoted folder with a space", "--sensor-root \"C:\\a b\"", "quotes are not understood"},
        {"UTF-16", Utf16Bytes(L"--temp 40", true), "not UTF-8 text"},
        {"UTF-16 without a byte order mark", Utf16Bytes(L"--temp 40", false), "not UTF-8 text"},
        {"cut UTF-8 sequence", "--sensor-root C:\\F\xC3", "not UTF-8 text"},
        {"stray continuation byte", "# \x80\n--temp 40", "not UTF-8 text"},
        {"too large", std::string(64 * 1024 - 8, '\n') + "--temp 40", "larger than 64 KiB"},
    };
    // A # after the arguments is taken as a word, and so as an unknown option, and quotes are
    // refused rather than grouping words. The stray byte sits in a comment line and still fails,
    // so the whole file is checked as UTF-8, not only the line that is used. The too-large case is
    // 64 KiB − 8 newlines plus 9 bytes, one byte over the limit.
    for (const auto& c : cases) {
        const std::optional<std::string> error = ArgumentsFileError(c.contents);
        ASSERT_TRUE(error) << "accepted: " << c.name;
        EXPECT_NE(error->find(c.mentions), std::string::npos) << c.name << ": " << *error;
    }
}

TEST(SensorHostWave, StartsLowPeaksAtHalfPeriodAndRepeats) {
    // With minimum 35, maximum 85 and a 12 s period, the wave starts at the minimum and passes the
    // midpoint 60 at a quarter period (3 s). It peaks at 85 at half period (6 s) and is back at 35
    // after 12 s. Times of 1 s and of 1 s plus 1000 periods give the same value.
    const WaveSource wave{35.0f, 85.0f, 12.0f};
    EXPECT_FLOAT_EQ(WaveValue(wave, 0.0), 35.0f);
    EXPECT_FLOAT_EQ(WaveValue(wave, 3.0), 60.0f);
    EXPECT_FLOAT_EQ(WaveValue(wave, 6.0), 85.0f);
    EXPECT_FLOAT_EQ(WaveValue(wave, 9.0), 60.0f);
    EXPECT_FLOAT_EQ(WaveValue(wave, 12.0), 35.0f);
    EXPECT_FLOAT_EQ(WaveValue(wave, 1.0), WaveValue(wave, 1.0 + 12.0 * 1000));
    // Each second of a slow wave moves it, but never by a jump.
    for (double t = 0.0; t < 12.0; t += 1.0) {
        const float step = std::abs(WaveValue(wave, t + 1.0) - WaveValue(wave, t));
        EXPECT_GT(step, 0.0f) << t;
        EXPECT_LT(step, 15.0f) << t;
    }
}

TEST(SensorHostWave, StaysWithinItsEnds) {
    // Covers a usual range, a negative range with a period under a second, a span reaching near
    // the largest float, a flat wave and a millisecond period.
    const WaveSource waves[] = {
        {35.0f, 85.0f, 12.0f}, {-20.5f, -3.25f, 0.7f}, {-1e30f, 3e38f, 3.0f},
        {50.0f, 50.0f, 1.0f},  {0.1f, 0.3f, 1e-3f},
    };
    for (const WaveSource& wave : waves) {
        std::set<float> seen;
        // 10001 samples, 0.0137 of a period apart, cover about 137 periods and visit 10000
        // different phases, since 137 and 10000 share no factor. Every sample must lie within the
        // ends.
        for (int i = 0; i <= 10000; ++i) {
            const double t = i * 0.0137 * wave.periodSeconds;
            const float value = WaveValue(wave, t);
            ASSERT_GE(value, wave.minimum) << t;
            ASSERT_LE(value, wave.maximum) << t;
            seen.insert(value);
        }
        // A flat wave must give a single value, and any other wave more than one; comparing the
        // two booleans checks both.
        EXPECT_EQ(seen.size() > 1, wave.minimum < wave.maximum) << wave.minimum;
    }
}

// A sysfs class folder of its own, written into the temporary folder.
class FakeSensorTree {
public:
    // The process id plus a static counter gives each tree a folder of its own, so two trees in
    // one test never share files.
    FakeSensorTree() {
        static int count = 0;
        m_root =
            fs::temp_directory_path() /
            ("sensorhost-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
        fs::create_directories(m_root);
    }
    ~FakeSensorTree() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    const fs::path& Root() const { return m_root; }
    // Creates missing parent folders, so a test can list only file paths with their contents.
    void Write(const fs::path& relative, const std::string& content) {
        fs::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative) << content;
    }

private:
    fs::path m_root;
};

using Files = std::vector<std::pair<std::string, std::string>>;

// Each case's files are written to a fresh tree. The reading must name the chosen file as well as
// its value, converted from millidegrees to °C, e.g. 52500 to 52.5. The cases fix the preferences:
// a package-labelled input beats a core input and a thermal zone, and a Tdie label beats Tctl. An
// unlabelled input of a CPU chip beats a CPU zone, and a CPU-typed zone beats another zone. Any
// zone is used when no chip is a CPU, and unreadable inputs such as N/A or an empty line are
// passed over.
TEST(SensorHostSensors, PicksTheBestCpuSensorAndConvertsMillidegrees) {
    // hwmon10 lists temp2 before temp1, so the package pick cannot come from the order in which
    // files are written.
    const Files intelLaptop = {
        {"hwmon/hwmon0/name", "acpitz\n"},
        {"hwmon/hwmon0/temp1_input", "27800\n"},
        {"hwmon/hwmon1/name", "nvme\n"},
        {"hwmon/hwmon1/temp1_input", "39850\n"},
        {"hwmon/hwmon1/temp1_label", "Composite\n"},
        {"hwmon/hwmon10/name", "coretemp\n"},
        {"hwmon/hwmon10/temp2_input", "50000\n"},
        {"hwmon/hwmon10/temp2_label", "Core 0\n"},
        {"hwmon/hwmon10/temp1_input", "52500\n"},
        {"hwmon/hwmon10/temp1_label", "Package id 0\n"},
        {"thermal/thermal_zone0/type", "acpitz\n"},
        {"thermal/thermal_zone0/temp", "27800\n"},
        {"thermal/thermal_zone1/type", "x86_pkg_temp\n"},
        {"thermal/thermal_zone1/temp", "53000\n"},
    };
    const Files amd = {
        {"hwmon/hwmon2/name", "k10temp\n"},      {"hwmon/hwmon2/temp1_input", "71250\n"},
        {"hwmon/hwmon2/temp1_label", "Tctl\n"},  {"hwmon/hwmon2/temp2_input", "61250\n"},
        {"hwmon/hwmon2/temp2_label", "Tdie\n"},  {"hwmon/hwmon2/temp3_input", "40000\n"},
        {"hwmon/hwmon2/temp3_label", "Tccd1\n"},
    };
    const Files unlabelledChip = {
        {"hwmon/hwmon0/name", "cpu_thermal\n"},
        {"hwmon/hwmon0/temp1_input", "48312\n"},
        {"thermal/thermal_zone0/type", "cpu-thermal\n"},
        {"thermal/thermal_zone0/temp", "1\n"},
    };
    const Files zonesOnly = {
        {"thermal/thermal_zone0/type", "acpitz\n"},
        {"thermal/thermal_zone0/temp", "27800\n"},
        {"thermal/thermal_zone1/type", "x86_pkg_temp\n"},
        {"thermal/thermal_zone1/temp", "61000\n"},
    };
    const Files otherZoneAsLastResort = {
        {"hwmon/hwmon0/name", "nvme\n"},
        {"hwmon/hwmon0/temp1_input", "39850\n"},
        {"thermal/thermal_zone3/type", "acpitz\n"},
        {"thermal/thermal_zone3/temp", "-5500\n"},
    };
    const Files unreadablePackage = {
        {"hwmon/hwmon0/name", "coretemp\n"},
        {"hwmon/hwmon0/temp1_input", "N/A\n"},
        {"hwmon/hwmon0/temp1_label", "Package id 0\n"},
        {"hwmon/hwmon0/temp3_input", "47000"},
        {"hwmon/hwmon0/temp3_label", "Core 1\n"},
        {"hwmon/hwmon0/temp2_input", "\n"},
        {"hwmon/hwmon0/temp2_label", "Core 0\n"},
    };
    const struct {
        const char* name;
        const Files& files;
        float celsius;
        const char* file;
    } cases[] = {
        {"Intel package sensor", intelLaptop, 52.5f, "hwmon/hwmon10/temp1_input"},
        {"AMD die before control", amd, 61.25f, "hwmon/hwmon2/temp2_input"},
        {"CPU chip without labels", unlabelledChip, 48.312f, "hwmon/hwmon0/temp1_input"},
        {"CPU thermal zone", zonesOnly, 61.0f, "thermal/thermal_zone1/temp"},
        {"any thermal zone", otherZoneAsLastResort, -5.5f, "thermal/thermal_zone3/temp"},
        {"unreadable sensors passed over", unreadablePackage, 47.0f, "hwmon/hwmon0/temp3_input"},
    };
    for (const auto& c : cases) {
        FakeSensorTree tree;
        for (const auto& [path, content] : c.files)
            tree.Write(path, content);
        const std::optional<HostReading> reading = ReadHostCpuTemperature(tree.Root());
        ASSERT_TRUE(reading.has_value()) << c.name;
        EXPECT_FLOAT_EQ(reading->celsius, c.celsius) << c.name;
        // make_preferred turns the case's forward slashes into the platform separator, so the two
        // paths compare equal.
        EXPECT_EQ(reading->file, tree.Root() / fs::path(c.file).make_preferred()) << c.name;
    }
}

// An empty folder, a missing one and an empty path all give no reading. So does the second tree:
// its CPU chip has no input, its other chip is not a CPU, and it has a cooling device but no
// thermal zone.
TEST(SensorHostSensors, FindsNothingWithoutACpuSensorOrThermalZone) {
    FakeSensorTree empty;
    EXPECT_FALSE(ReadHostCpuTemperature(empty.Root()));
    EXPECT_FALSE(ReadHostCpuTemperature(empty.Root() / "missing"));
    EXPECT_FALSE(ReadHostCpuTemperature(fs::path()));

    FakeSensorTree others;
    others.Write("hwmon/hwmon0/name", "nvme\n");
    others.Write("hwmon/hwmon0/temp1_input", "39850\n");
    others.Write("hwmon/hwmon1/name", "coretemp\n"); // its driver exposes no reading
    others.Write("thermal/cooling_device0/type", "Processor\n");
    EXPECT_FALSE(ReadHostCpuTemperature(others.Root()));
}

} // namespace
