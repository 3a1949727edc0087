/*
 * Makes the random token of a session as hexadecimal text and checks a presented token against it.
 */
#include "gui/services/SessionToken.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

std::string MakeSessionToken() {
    unsigned char bytes[32];
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for, so each round continues after those
    // already filled; an interrupting signal just repeats the call.
    while (filled < sizeof bytes) {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("No random bytes for the session token: ") +
                                     std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * sizeof bytes);
    for (const unsigned char byte : bytes) {
        // High half first: the byte 0xAF becomes "af".
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

bool IsSessionToken(std::string_view presented, std::string_view session) {
    if (presented.size() != session.size() || session.empty())
        return false;
    unsigned char difference = 0;
    // Differences are gathered without an early exit, so the time does not tell where the first
    // one lies.
    for (std::size_t i = 0; i < session.size(); ++i)
        difference |= static_cast<unsigned char>(presented[i] ^ session[i]);
    return difference == 0;
}
