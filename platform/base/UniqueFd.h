// One owner for a file descriptor: closed when the owner goes, handed over by move only.
#pragma once

#include <utility>

namespace zarn {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_Fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_Fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_Fd; }
    bool valid() const { return m_Fd >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() { return std::exchange(m_Fd, -1); }
    // Closes the one held (if any) and holds `fd`.
    void reset(int fd = -1);
    // Closes the one held now and answers close's result (0, or -1 with errno), for a writer that
    // must know its data reached the file; 0 when none is held.
    [[nodiscard]] int close();

private:
    int m_Fd = -1;
};

}  // namespace zarn
