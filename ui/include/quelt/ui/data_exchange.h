// Data exchange between a dialog's fields and its variables, with the range
// checks and the standard prompts of the dialog framework. In reading mode
// the first field that fails shows its prompt, takes the focus, and every
// later exchange of the same pass does nothing: a field that does not parse
// keeps its variable, a value out of range has already been taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelt::ui {

class Dialog;

namespace prompt {
inline constexpr std::string_view kInteger = "整数を入力してください。";
inline constexpr std::string_view kPositiveInteger = "正の整数を入力してください。";
inline constexpr std::string_view kNumber = "数字を入力してください。";
// %1 and %2 stand for the limits.
inline constexpr std::string_view kIntegerRange = "%1 から %2 までの整数を入力してください。";
inline constexpr std::string_view kNumberRange = "%1 から %2 までの数字を入力してください。";
inline constexpr std::string_view kMaxChars = "%1 文字以内で入力してください。";
}  // namespace prompt

// Puts the arguments into a prompt in place of %1 and %2.
std::string formatPrompt(std::string_view pattern, std::string_view first, std::string_view second = {});

// Field parsers as the framework read edits: blanks around the value are
// allowed, anything else makes the field unreadable.
bool parseInteger(std::string_view text, int& value);
bool parseUnsigned(std::string_view text, std::uint32_t& value);
bool parseNumber(std::string_view text, double& value);  // finite only
// Doubles are shown with up to 15 significant digits.
std::string formatNumber(double value);
// Number of characters (not bytes) of UTF-8 text.
std::size_t characterCount(std::string_view text);

class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saveAndValidate);

    bool saving() const { return saving_; }
    bool failed() const { return failed_; }

    // Each returns false once this pass has failed.
    bool integer(int id, int& value);
    bool integer(int id, int& value, int min, int max);
    bool unsignedInteger(int id, std::uint32_t& value, std::uint32_t min, std::uint32_t max);
    bool number(int id, double& value);
    bool number(int id, double& value, double min, double max);
    // Text of at most maxChars characters; showing it also limits the edit.
    // With maxBytes, its UTF-8 form must also fit that many bytes (a fixed
    // slot's room): a text that does not is refused and not taken, since
    // storing it would cut it; its prompt names how many of its own
    // characters fit, not the character limit.
    bool text(int id, std::string& value, int maxChars = 0, std::size_t maxBytes = 0);

private:
    bool fail(int id, const std::string& message);
    Dialog& dialog_;
    bool saving_;
    bool failed_ = false;
};

}  // namespace quelt::ui
