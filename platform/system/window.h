// platform/system/window.h: the main window as the host reports it; headless, so only its state.
#pragma once

namespace vellory::platform {

// The window "MainWindow": client size in pixels and the dots per inch of its screen.
class Window {
public:
    Window(int width, int height, double dpi_x, double dpi_y)
        : width_(width), height_(height), dpi_x_(dpi_x), dpi_y_(dpi_y) {}

    static constexpr const char* kName = "MainWindow";
    const char* Name() const { return kName; }
    int ClientWidth() const { return width_; }
    int ClientHeight() const { return height_; }
    double DpiX() const { return dpi_x_; }
    double DpiY() const { return dpi_y_; }
    // A resize by the system (tests stand in for it); the caller posts OnWindowResize.
    void SetClientSize(int width, int height) { width_ = width; height_ = height; }

    void Minimize() { minimized_ = true; }
    void Restore() { minimized_ = false; }
    bool IsMinimized() const { return minimized_; }

private:
    int width_, height_;
    double dpi_x_, dpi_y_;
    bool minimized_ = false;
};

}  // namespace vellory::platform
