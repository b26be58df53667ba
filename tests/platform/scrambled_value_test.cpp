/*
 * Tests two scrambled encodings of registry values, each a scramble turning a type and bytes into
 * stored bytes and an unscramble that answers 0 and fills a PlainValue or answers
 * ERROR_INVALID_DATA. The kForms table runs both through the same checks: every listed type and
 * length round-trips, plain text is not visible in the output, single-byte changes, truncations
 * and an extra byte are refused, and so are plain data and the other form's output.
 */
#include "platform/registry/scrambled_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Plinth::detail::PlainValue;

struct Form {
    const char* name;
    std::vector<BYTE> (*scramble)(DWORD, const BYTE*, size_t);
    DWORD (*unscramble)(const BYTE*, size_t, PlainValue&);
};

const Form kForms[] = {
    {"key form", Plinth::detail::ScrambleKeyValue, Plinth::detail::UnscrambleKeyValue},
    {"flat form", Plinth::detail::ScrambleFlatValue, Plinth::detail::UnscrambleFlatValue},
};

// Byte i is i*37+11 modulo 256, e.g. 11, 48, 85, so neighbouring bytes differ and a shift or
// reordering shows.
std::vector<BYTE> Pattern(size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 37 + 11);
    return bytes;
}

TEST(ScrambledValue, EveryTypeAndLengthRoundTrips) {
    // 0xFFFFFFFF shows the type is carried as any DWORD; sizes cover 0, odd lengths, both sides of
    // 256 and over 4096.
    const DWORD types[] = {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD, 0xFFFFFFFF};
    const size_t sizes[] = {0, 1, 2, 3, 4, 7, 8, 255, 256, 4097};
    for (const Form& form : kForms) {
        for (DWORD type : types) {
            for (size_t size : sizes) {
                const std::vector<BYTE> data = Pattern(size);
                const std::vector<BYTE> stored = form.scramble(type, data.data(), data.size());
                // Even 0 bytes of data scramble to a non-empty stored value.
                ASSERT_FALSE(stored.empty()) << form.name;
                PlainValue value;
                ASSERT_EQ(form.unscramble(stored.data(), stored.size(), value), 0u)
                    << form.name << " type " << type << " size " << size;
                EXPECT_EQ(value.type, type) << form.name;
                EXPECT_EQ(value.data, data) << form.name << " type " << type << " size " << size;
            }
        }
    }
}

TEST(ScrambledValue, DataIsNotStoredReadably) {
    const std::string secret = "affid=12345&buildnum=678";
    for (const Form& form : kForms) {
        const std::vector<BYTE> stored =
            form.scramble(REG_SZ, reinterpret_cast<const BYTE*>(secret.data()), secret.size());
        const std::string storedText(stored.begin(), stored.end());
        EXPECT_EQ(storedText.find("affid"), std::string::npos) << form.name;
        EXPECT_EQ(storedText.find("12345"), std::string::npos) << form.name;
    }
}

TEST(ScrambledValue, EveryDamagedOrTruncatedValueIsRefused) {
    const std::vector<BYTE> data = Pattern(21);
    for (const Form& form : kForms) {
        const std::vector<BYTE> stored = form.scramble(REG_DWORD, data.data(), data.size());
        for (size_t i = 0; i < stored.size(); ++i) {
            // Each byte is flipped in its lowest bit, its highest bit and all bits.
            for (BYTE flip : {BYTE{0x01}, BYTE{0x80}, BYTE{0xFF}}) {
                std::vector<BYTE> damaged = stored;
                damaged[i] ^= flip;
                PlainValue value;
                // A sentinel type that must survive, showing a refused value writes nothing.
                value.type = 99;
                EXPECT_EQ(form.unscramble(damaged.data(), damaged.size(), value),
                          static_cast<DWORD>(ERROR_INVALID_DATA))
                    << form.name << " byte " << i;
                EXPECT_EQ(value.type, 99u) << "output untouched on failure";
            }
        }
        // Every prefix shorter than the whole, down to 0 bytes, is refused.
        for (size_t size = 0; size < stored.size(); ++size) {
            PlainValue value;
            EXPECT_EQ(form.unscramble(stored.data(), size, value), static_cast<DWORD>(ERROR_INVALID_DATA))
                << form.name << " truncated to " << size;
        }
        std::vector<BYTE> extended = stored;
        extended.push_back(0);
        PlainValue value;
        EXPECT_EQ(form.unscramble(extended.data(), extended.size(), value), static_cast<DWORD>(ERROR_INVALID_DATA))
            << form.name << " with a byte appended";
    }
}

TEST(ScrambledValue, PlainDataAndTheOtherFormAreRefused) {
    const std::vector<BYTE> plain[] = {{}, {1, 0, 0, 0}, Pattern(64)};
    for (const Form& form : kForms) {
        for (const auto& bytes : plain) {
            PlainValue value;
            EXPECT_EQ(form.unscramble(bytes.data(), bytes.size(), value), static_cast<DWORD>(ERROR_INVALID_DATA))
                << form.name << " size " << bytes.size();
        }
    }
    const std::vector<BYTE> data = Pattern(12);
    const std::vector<BYTE> keyForm = Plinth::detail::ScrambleKeyValue(REG_BINARY, data.data(), data.size());
    const std::vector<BYTE> flatForm = Plinth::detail::ScrambleFlatValue(REG_BINARY, data.data(), data.size());
    PlainValue value;
    // Each form refuses the other's output, checked only as a nonzero answer.
    EXPECT_NE(Plinth::detail::UnscrambleFlatValue(keyForm.data(), keyForm.size(), value), 0u);
    EXPECT_NE(Plinth::detail::UnscrambleKeyValue(flatForm.data(), flatForm.size(), value), 0u);
}

}  // namespace
