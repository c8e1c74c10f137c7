/*
 * Draws one status line on standard error and redraws it in place. Update goes through Due, which
 * limits the rate, to Show, which writes under the mutex; the thread started by Tick calls Show
 * directly. The destructor ends that thread through Stop before it clears the line.
 */
#include "tools/tarnwick_db/progress.h"

#include <unistd.h>

#include <cstdio>

namespace tarnwick_db {

Progress::Progress(std::string label) : label_(std::move(label)), enabled_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    // Joins the ticker first, so that it cannot redraw the line after it is cleared.
    Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

bool Progress::Due() {
    if (!enabled_) return false;
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(250)) return false;
    last_ = now;
    return true;
}

void Progress::Show(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "\r\033[K%s: %s", label_.c_str(), text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::Update(const std::string& text) {
    if (Due()) Show(text);
}

void Progress::Tick() {
    if (!enabled_ || ticker_.joinable()) return;
    ticker_ = std::thread([this] {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; !stop_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Short sleeps let Stop join within about 100 ms; only passes 9, 19, ... redraw.
            if (stop_ || i % 10 != 9) continue;
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
            Show("working, " + std::to_string(seconds.count()) + " s");
        }
    });
}

void Progress::Stop() {
    stop_ = true;
    if (ticker_.joinable()) ticker_.join();
}

std::string RowsText(unsigned long long rows) {
    std::string digits = std::to_string(rows), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 12345 gets one at i = 2.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + (rows == 1 ? " row" : " rows");
}

// Units of 1,048,576 bytes, rounded down; less gives "0 MB".
std::string BytesText(unsigned long long bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace tarnwick_db
