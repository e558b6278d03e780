// platform/system/window.h: the main window as the host reports it; headless, so only its state.
#pragma once

#include <string>

namespace vellory::platform {

// The window "MainWindow": client size in pixels and the dots per inch of its screen.
class Window {
public:
    // The screen that holds the window is `screen_width` by `screen_height` pixels (0: the
    // window's own size, a window that fills its screen).
    Window(int width, int height, double dpi_x, double dpi_y, int screen_width = 0, int screen_height = 0)
        : width_(width), height_(height), dpi_x_(dpi_x), dpi_y_(dpi_y),
          screen_width_(screen_width > 0 ? screen_width : width),
          screen_height_(screen_height > 0 ? screen_height : height) {}

    static constexpr const char* kName = "MainWindow";
    const char* Name() const { return kName; }
    int ClientWidth() const { return width_; }
    int ClientHeight() const { return height_; }
    double DpiX() const { return dpi_x_; }
    double DpiY() const { return dpi_y_; }
    int ScreenWidth() const { return screen_width_; }
    int ScreenHeight() const { return screen_height_; }
    // A resize by the system (tests stand in for it); the caller posts OnWindowResize.
    void SetClientSize(int width, int height) { width_ = width; height_ = height; }

    void Minimize() { minimized_ = true; }
    void Restore() { minimized_ = false; }
    bool IsMinimized() const { return minimized_; }

private:
    int width_, height_;
    double dpi_x_, dpi_y_;
    int screen_width_, screen_height_;
    bool minimized_ = false;
};

// The subsystem that draws into the main window ("WindowRenderer"). Headless: it keeps only
// whether it runs and what it was last started from, so tests see the stops and restarts the
// window events cause. Running from the start, as the host starts it from "config.xml".
class WindowRenderer {
public:
    static constexpr const char* kName = "WindowRenderer";
    void Stop() {
        running_ = false;
        ++stops_;
    }
    void Start(const std::string& config_file) {
        running_ = true;
        config_file_ = config_file;
        ++starts_;
    }
    bool IsRunning() const { return running_; }
    const std::string& config_file() const { return config_file_; }
    int starts() const { return starts_; }
    int stops() const { return stops_; }

private:
    bool running_ = true;
    std::string config_file_ = "config.xml";
    int starts_ = 0;
    int stops_ = 0;
};

}  // namespace vellory::platform
