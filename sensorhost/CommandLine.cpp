/*
 * Turns what the program was started with into one temperature source or a one-line UTF-8 error.
 * ProgramArguments splits the system's command line and drops the words that spell this program's
 * path, while ArgumentsFileWords takes the words of the first meaningful line of an arguments
 * file; either list of words then goes through ParseCommandLine, which matches each word against
 * kOptions. The helpers convert between UTF-16 and UTF-8, quote text for messages, refuse
 * non-finite numbers and put paths into a comparable form.
 */
#include "CommandLine.h"

#include <veneer/Handles.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Two passes: the first call, with no buffer, returns the byte count, and the second fills a
// string of exactly that size.
std::string ToUtf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

// Nothing for text that is not UTF-8.
std::optional<std::wstring> FromUtf8(std::string_view text) {
    if (text.empty())
        return std::wstring();
    // With MB_ERR_INVALID_CHARS the measuring call returns 0 on any malformed sequence, which
    // becomes nothing rather than text with replacement characters.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

std::string Quoted(std::wstring_view text) {
    // Appended rather than "\"" + text: gcc 12 at -O3 warns falsely about the latter.
    std::string quoted(1, '"');
    quoted += ToUtf8(text);
    quoted += '"';
    return quoted;
}

// from_chars reads "nan" and "inf" as well, which no temperature or period may be.
std::optional<float> ParseFiniteNumber(std::wstring_view text) {
    // from_chars takes only char, so the text is narrowed first; a character above 0x7F cannot
    // belong to a number, so the text is refused at once.
    std::string ascii;
    for (const wchar_t c : text) {
        if (c > 0x7F)
            return std::nullopt;
        ascii += static_cast<char>(c);
    }
    float value = 0.0f;
    const char* end = ascii.data() + ascii.size();
    const auto [stop, error] = std::from_chars(ascii.data(), end, value);
    // The whole text must be used: "12abc" stops after the 2, and an empty text, a leading blank
    // or "+5" give invalid_argument, and "1e999" gives result_out_of_range, so all of them are
    // refused.
    if (error != std::errc{} || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

struct Option {
    std::wstring_view name;
    // How many words follow the option's name; the name itself is matched exactly, case included.
    size_t valueCount;
};

constexpr Option kOptions[] = {{L"--temp", 1}, {L"--wave", 3}, {L"--sensor-root", 1}};

CommandLineError Error(std::string message) {
    return {std::move(message)};
}

// A path as written and as the system reports it can differ in doubled separators (the
// application writes "Folder\\SensorKit") and in runs of spaces, which splitting into words loses.
std::wstring ComparablePath(std::wstring_view path) {
    std::wstring comparable;
    for (wchar_t c : path) {
        if (c == L'/')
            c = L'\\';
        // Both sides of a comparison go through this, so each run of separators or spaces counts
        // as one: "C:\\a//b  c" becomes "C:\a\b c".
        if ((c == L'\\' || c == L' ') && comparable.ends_with(c))
            continue;
        comparable += c;
    }
    return comparable;
}

// Whether `spelled` is `path` or its end from a folder on, both comparable already.
bool SpellsPath(std::wstring_view spelled, std::wstring_view path) {
    // The match must start at a separator: "Kit\SensorHost.exe" fails against
    // "C:\SensorKit\SensorHost.exe" because an "r" comes before it, while
    // "SensorKit\SensorHost.exe" matches, case ignored.
    if (spelled.empty() || spelled.size() > path.size())
        return false;
    const std::size_t start = path.size() - spelled.size();
    return (start == 0 || path[start - 1] == L'\\') &&
           CompareStringOrdinal(path.data() + start, static_cast<int>(spelled.size()),
                                spelled.data(), static_cast<int>(spelled.size()),
                                TRUE) == CSTR_EQUAL;
}

} // namespace

std::variant<TemperatureSource, CommandLineError>
ParseCommandLine(std::span<const std::wstring> arguments) {
    std::optional<TemperatureSource> source;
    // next is the first word not yet used; each pass takes one option name and then its values.
    for (size_t next = 0; next < arguments.size();) {
        const std::wstring& name = arguments[next++];
        const auto option = std::ranges::find(kOptions, name, &Option::name);
        if (option == std::end(kOptions))
            return Error("unknown option " + Quoted(name));
        // A second option is refused even when it repeats the first, so "--temp 1 --temp 2" fails.
        if (source)
            return Error("only one of --temp, --wave and --sensor-root can be given");
        // next is at most the size here, so the subtraction cannot wrap.
        if (arguments.size() - next < option->valueCount)
            return Error(ToUtf8(name) + " needs " + std::to_string(option->valueCount) +
                         (option->valueCount == 1 ? " value" : " values"));
        const auto values = arguments.subspan(next, option->valueCount);
        next += option->valueCount;

        if (name == L"--sensor-root") {
            if (values[0].empty())
                return Error("--sensor-root needs a folder name");
            source = HostSensorSource{values[0]};
            continue;
        }
        // Reached only for --temp and --wave, whose values must all be finite numbers.
        std::vector<float> numbers;
        for (const std::wstring& value : values) {
            const std::optional<float> number = ParseFiniteNumber(value);
            if (!number)
                return Error(ToUtf8(name) + ": " + Quoted(value) + " is not a finite number");
            numbers.push_back(*number);
        }
        if (name == L"--temp") {
            source = FixedSource{numbers[0]};
            continue;
        }
        const WaveSource wave{numbers[0], numbers[1], numbers[2]};
        // Equal minimum and maximum are accepted; only a minimum above the maximum is refused.
        if (wave.minimum > wave.maximum)
            return Error("--wave: the minimum " + Quoted(values[0]) + " is above the maximum " +
                         Quoted(values[1]));
        if (wave.periodSeconds <= 0.0f)
            return Error("--wave: the period " + Quoted(values[2]) + " must be above 0 seconds");
        source = wave;
    }
    // With no options at all the host sensors are chosen, with an empty folder.
    return source.value_or(HostSensorSource{});
}

std::variant<std::vector<std::wstring>, CommandLineError>
ArgumentsFileWords(std::string_view contents) {
    // One line of arguments needs far less; the limit also keeps sizes within an int.
    constexpr std::size_t kMaxBytes = 64 * 1024;
    if (contents.size() > kMaxBytes)
        return Error("larger than 64 KiB, where one short line of arguments belongs");
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Removed before decoding, so that the mark does not turn into a U+FEFF at the start of the
    // first word.
    if (contents.starts_with(kByteOrderMark))
        contents.remove_prefix(kByteOrderMark.size());
    // UTF-16, as some editors save "Unicode" text, is not UTF-8 or has NULs in it.
    const std::optional<std::wstring> text = FromUtf8(contents);
    if (!text || text->find(L'\0') != std::wstring::npos)
        return Error("not UTF-8 text");

    // A carriage return counts as a blank, which takes care of CRLF line ends.
    constexpr std::wstring_view kBlanks = L" \t\r";
    std::wstring_view rest = *text;
    while (!rest.empty()) {
        // A last line without "\n" runs to the end; the clamped remove_prefix then empties rest
        // instead of stepping past it.
        const std::size_t end = std::min(rest.find(L'\n'), rest.size());
        std::wstring_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t start = line.find_first_not_of(kBlanks);
        // Only a # as the first non-blank makes a comment line; a # later in the line stays part
        // of a word.
        if (start == std::wstring_view::npos || line[start] == L'#')
            continue;
        if (line.find(L'"') != std::wstring_view::npos)
            return Error("quotes are not understood: words are separated by spaces and none can "
                         "hold one");
        std::vector<std::wstring> words;
        for (line.remove_prefix(start); !line.empty();) {
            const std::size_t wordEnd = std::min(line.find_first_of(kBlanks), line.size());
            words.emplace_back(line.substr(0, wordEnd));
            // Skips the blanks after the word; at the end of the line npos is clamped to the size,
            // so "--temp  42 \r" gives just "--temp" and "42".
            line.remove_prefix(std::min(line.find_first_not_of(kBlanks, wordEnd), line.size()));
        }
        // Only the first meaningful line counts; the lines after it are never looked at.
        return words;
    }
    return std::vector<std::wstring>{};
}

std::vector<std::wstring> ProgramArguments(std::wstring_view commandLine,
                                           std::wstring_view modulePath) {
    // Copied because CommandLineToArgvW needs a NUL-terminated string.
    const std::wstring line(commandLine);
    int count = 0;
    const Veneer::UniqueLocalMemory<LPWSTR> words(CommandLineToArgvW(line.c_str(), &count));
    if (!words || count < 1)
        return {};
    const std::span<const LPWSTR> all(words.Get(), static_cast<std::size_t>(count));

    // The first word is the program even when it names it some other way.
    const std::wstring path = ComparablePath(modulePath);
    std::size_t programWords = 1;
    std::wstring spelled;
    // Started unquoted as C:\Sensor Kit\SensorHost.exe --temp 40, the words are "C:\Sensor",
    // "Kit\SensorHost.exe", "--temp" and "40"; the second join spells the module path, so two
    // words are dropped and --temp 40 remains.
    for (std::size_t word = 0; word < all.size(); ++word) {
        if (word > 0)
            spelled += L' ';
        spelled += all[word];
        if (SpellsPath(ComparablePath(spelled), path)) {
            // When no join spells the path, programWords stays 1 and only the first word is
            // dropped.
            programWords = word + 1;
            break;
        }
    }
    return {all.begin() + programWords, all.end()};
}
