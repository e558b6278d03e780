// app/client.h: the client's modules over one application, in the order main builds them: the
// connection, the screens with their content delivery, the dialogs, the buttons, the image-from-URL
// sprites and the slot machine. The program and the end-to-end test build the same client.
#pragma once

#include <memory>
#include <string>

#include "online/module.h"
#include "screens/module.h"
#include "slot_machine/module.h"
#include "ui/url_sprite.h"

namespace vellory {
class Application;

class Client {
public:
    // Registers every native script; call before Main. The application must outlive the client.
    explicit Client(Application& app, online::OnlineServices services = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The resource server and settings service at `base` ("http://host:port/", final "/" added
    // when missing) in every environment.
    void UseResourceServer(std::string base);

    // Where a run stands, in one line: the screen, the balance, the alert still showing.
    std::string RunStatus();

    online::OnlineModule& online() { return online_; }
    screens::ScreensModule& screens() { return screens_; }
    SlotMachineModule& slots() { return *slots_; }

private:
    Application& app_;
    online::OnlineModule online_;
    screens::ScreensModule screens_;
    std::unique_ptr<ui::UrlSprites> url_sprites_;
    std::unique_ptr<SlotMachineModule> slots_;
};

}  // namespace vellory
