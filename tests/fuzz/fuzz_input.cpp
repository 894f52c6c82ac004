/*
 * Turns raw fuzzer bytes into a FuzzInput and back, and drops over-long numbers from typed or
 * loaded text. The first byte packs the row choice (bits 0 and 1), the start-up flag, the column
 * choice (bits 3 and 4), type-ahead, view and second file. The second byte's low bit selects
 * UTF-8, and the next two give the file length. encode_fuzz_input writes that same layout. A
 * NumberLimiter keeps counts between calls, so one instance must see a stream's bytes in order.
 */
#include "fuzz_input.hpp"

#include <algorithm>
#include <iterator>

namespace pelmo::fuzz {

namespace {

constexpr int ROW_CHOICES[] = {3, 5, 9, 24};
constexpr int COLUMN_CHOICES[] = {20, 31, 47, 80};
constexpr std::uint8_t ROWS_MASK = 0x03;
constexpr std::uint8_t STARTUP_FILE = 0x04;
constexpr int COLUMNS_SHIFT = 3;
constexpr std::uint8_t COLUMNS_MASK = 0x03;
constexpr std::uint8_t TYPE_AHEAD = 0x20;
constexpr std::uint8_t VIEW = 0x40;
constexpr std::uint8_t SECOND_FILE = 0x80;
constexpr std::uint8_t UTF8_TEXT = 0x01;  // in the second byte of settings
constexpr std::size_t HEADER_SIZE = 4;

constexpr int MOST_DIGITS = 2;
constexpr int MOST_UNIVERSAL_ARGUMENTS = 3;
constexpr unsigned char UNIVERSAL_ARGUMENT = 21;  // ^U

bool ends_word(unsigned char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

}  // namespace

FuzzInput parse_fuzz_input(const std::uint8_t* data, std::size_t size) {
    FuzzInput input;
    // An empty input keeps every default: 9 rows, 31 columns, no file and no keys.
    if (size == 0) return input;
    const std::uint8_t settings = data[0];
    input.rows = ROW_CHOICES[settings & ROWS_MASK];
    input.cols = COLUMN_CHOICES[(settings >> COLUMNS_SHIFT) & COLUMNS_MASK];
    input.startup_file = (settings & STARTUP_FILE) != 0;
    input.type_ahead = (settings & TYPE_AHEAD) != 0;
    input.view = (settings & VIEW) != 0;
    input.second_file = (settings & SECOND_FILE) != 0;
    // With one to three bytes the settings apply, but the file and keys stay empty and utf8 stays
    // false.
    if (size < HEADER_SIZE) return input;
    input.utf8 = (data[1] & UTF8_TEXT) != 0;
    const std::size_t stated = data[2] | std::size_t{data[3]} << 8;
    // The stated length is cut to what is there, so any byte string parses: a stated 256 with 10
    // bytes left gives a 10-byte file and no keys.
    const std::size_t file_size = std::min(stated, size - HEADER_SIZE);
    const auto* file = reinterpret_cast<const char*>(data + HEADER_SIZE);
    input.file.assign(file, file_size);
    input.keys.assign(file + file_size, size - HEADER_SIZE - file_size);
    return input;
}

std::string encode_fuzz_input(const FuzzInput& input) {
    const auto* rows = std::find(std::begin(ROW_CHOICES), std::end(ROW_CHOICES), input.rows);
    const auto* columns =
        std::find(std::begin(COLUMN_CHOICES), std::end(COLUMN_CHOICES), input.cols);
    // Only sizes among the choices can be encoded, and the length field holds at most 65535.
    if (rows == std::end(ROW_CHOICES) || columns == std::end(COLUMN_CHOICES) ||
        input.file.size() > 0xFFFF) {
        return {};
    }
    auto settings = static_cast<std::uint8_t>(rows - std::begin(ROW_CHOICES));
    settings |= static_cast<std::uint8_t>((columns - std::begin(COLUMN_CHOICES)) << COLUMNS_SHIFT);
    if (input.startup_file) settings |= STARTUP_FILE;
    if (input.type_ahead) settings |= TYPE_AHEAD;
    if (input.view) settings |= VIEW;
    if (input.second_file) settings |= SECOND_FILE;
    std::string bytes;
    bytes += static_cast<char>(settings);
    bytes += static_cast<char>(input.utf8 ? UTF8_TEXT : 0);
    bytes += static_cast<char>(input.file.size() & 0xFF);
    bytes += static_cast<char>(input.file.size() >> 8);
    return bytes + input.file + input.keys;
}

bool NumberLimiter::keeps(unsigned char byte) {
    // Any byte other than ^U ends the run.
    universal_arguments_ = byte == UNIVERSAL_ARGUMENT ? universal_arguments_ + 1 : 0;
    // The fourth ^U in a row and every later one are dropped.
    if (universal_arguments_ > MOST_UNIVERSAL_ARGUMENTS) return false;
    // Only these bytes reset the digit count, not letters: "1a2b3" keeps "1a2b" and drops the 3,
    // the word's third digit.
    if (ends_word(byte)) digits_ = 0;
    if (byte < '0' || byte > '9') return true;
    return ++digits_ <= MOST_DIGITS;
}

}  // namespace pelmo::fuzz
