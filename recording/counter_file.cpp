/*
 * Loads and stores an int as decimal text. ReadCounter has ParseCounter sort the content into a
 * number, blank or neither, and closes the file before WriteCounter may open the same path again
 * to store 0. Text that is neither is kept because that result leads to no write.
 */
#include "recording/counter_file.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace {

enum class CounterText { Number, Blank, NotANumber };

// As the C "%d" read: white space, an optional sign, then digits up to the first
// non-digit. A number outside the int range counts as no number at all.
CounterText ParseCounter(std::FILE* file, int* value)
{
    int c;
    do {
        c = std::fgetc(file);
    } while (c != EOF && std::isspace(c));
    if (c == EOF)
        return CounterText::Blank;
    const bool negative = c == '-';
    if (c == '-' || c == '+')
        c = std::fgetc(file);
    // The digit must follow the sign directly, so "- 5" is not a number.
    if (c == EOF || !std::isdigit(c))
        return CounterText::NotANumber;
    long long magnitude = 0;
    for (; c != EOF && std::isdigit(c); c = std::fgetc(file)) {
        magnitude = magnitude * 10 + (c - '0');
        // One more than INT_MAX is let through so that "-2147483648" can be read; checking after
        // each digit also keeps the sum far from overflowing.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            return CounterText::NotANumber;
    }
    const long long number = negative ? -magnitude : magnitude;
    // Refuses 2147483648 without a minus sign, which the loop let through.
    if (number > INT_MAX)
        return CounterText::NotANumber;
    *value = static_cast<int>(number);
    return CounterText::Number;
}

}  // namespace

void ReadCounter(int* counter, const char* path)
{
    std::FILE* file = std::fopen(path, "r");
    // A file that exists but cannot be opened for reading takes this way too.
    if (file == nullptr) {
        *counter = 0;
        WriteCounter(counter, path);
        return;
    }
    int value = 0;
    const CounterText read = ParseCounter(file, &value);
    std::fclose(file);
    if (read == CounterText::Blank) {
        *counter = 0;
        WriteCounter(counter, path);
    } else if (read == CounterText::Number) {
        *counter = value;
    }
}

void WriteCounter(const int* counter, const char* path)
{
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr)
        return;
    std::fprintf(file, "%d", *counter);
    std::fclose(file);
}
