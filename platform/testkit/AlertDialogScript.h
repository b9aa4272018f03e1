// Answers the message boxes a test shows through the applications' alert presenter, without real
// input: each box that shows gets the next queued button clicked. Works headless and windowed.
#pragma once

#include "platform/appkit/graphics/Geometry.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarn::kit::test {

class AlertDialogScript {
public:
    struct Shown {
        std::string text;             // the message text
        std::string informativeText;  // empty when the box has none
        // The informative text as the box lays it out, line by line (each trimmed).
        std::vector<std::string> informativeLines;
        std::vector<std::string> buttons;  // as placed, left to right
        std::string defaultButton;
        std::string clicked;
        int width = 0, height = 0;  // the box, in pixels
        Rect screenRect;            // the box on the screen, y-up like kit windows
        bool plainText = false;     // every text label shows its text as written
        bool windowModal = false;   // a sheet: only its window is blocked
        bool hasParent = false;     // shown over a window
    };

    AlertDialogScript();  // starts watching the application's message boxes
    ~AlertDialogScript();
    AlertDialogScript(const AlertDialogScript&) = delete;
    AlertDialogScript& operator=(const AlertDialogScript&) = delete;

    // The next box gets its button titled `title` clicked.
    void click(std::string title);
    // Runs while each box is up and laid out, before its button is clicked (a screenshot, say).
    void setWhileShown(std::function<void(const Shown&)> fn);
    // By default the script clicks the queued button itself (QAbstractButton::click). When set,
    // `fn` answers each box instead (real input through a display server, say); the queued title
    // is then only what the test expects. It runs once the box has the keyboard focus (or after a
    // bounded wait). The clicked button is recorded either way.
    void setAnswerer(std::function<void(const Shown&)> fn);

    // Stable references: a box shown while another is up does not move the earlier records.
    const std::deque<Shown>& shown() const;
    // Boxes that found no answer (their default button was clicked).
    size_t unanswered() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::kit::test
