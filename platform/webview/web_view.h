// platform/webview/web_view.h: the embedded web view with its request filter, load-start and
// load-failure events, the cookie store, the null factory of machines without one, and a
// scripted view for tests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellory::platform {

class WebView {
public:
    // Answers at once whether the view may load the address.
    using RequestFilter = std::function<bool(const std::string& url)>;
    using Event = std::function<void()>;

    virtual ~WebView() = default;
    virtual int AddRequestFilter(RequestFilter filter) = 0;
    virtual int OnLoadStart(Event handler) = 0;
    virtual int OnLoadFailed(Event handler) = 0;
    // Removes a filter or an event registration.
    virtual void Disconnect(int id) = 0;
    virtual void Load(const std::string& url) = 0;
    virtual std::string CurrentUrl() const = 0;
    // Visible, active, focused and maximized; or hidden.
    virtual void Show() = 0;
    virtual void Hide() = 0;
};
using WebViewPtr = std::shared_ptr<WebView>;

class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    // Null when this machine has no web view.
    virtual WebViewPtr Create() = 0;
    // Deletes every cookie of the views' cookie store.
    virtual void DeleteAllCookies() = 0;
};

class NullWebViewFactory : public WebViewFactory {
public:
    WebViewPtr Create() override { return nullptr; }
    void DeleteAllCookies() override {}
};

// A view driven by a test: Load and Navigate run the filters; an address they allow becomes the
// current one and raises load-start.
class ScriptedWebView : public WebView {
public:
    int AddRequestFilter(RequestFilter filter) override;
    int OnLoadStart(Event handler) override;
    int OnLoadFailed(Event handler) override;
    void Disconnect(int id) override;
    void Load(const std::string& url) override { Navigate(url); }
    std::string CurrentUrl() const override { return current_; }
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }

    // A page of the view goes to `url` (a link, a redirect); true when it was loaded.
    bool Navigate(const std::string& url);
    void FailLoad();

    bool visible() const { return visible_; }
    const std::vector<std::string>& requested() const { return requested_; }
    std::size_t registrations() const { return filters_.size() + starts_.size() + failures_.size(); }

private:
    std::map<int, RequestFilter> filters_;
    std::map<int, Event> starts_, failures_;
    int next_ = 1;
    std::string current_;
    bool visible_ = false;
    std::vector<std::string> requested_;
};

class ScriptedWebViewFactory : public WebViewFactory {
public:
    WebViewPtr Create() override;
    void DeleteAllCookies() override { ++cookie_clears_; }

    std::shared_ptr<ScriptedWebView> last() const { return views_.empty() ? nullptr : views_.back().lock(); }
    std::size_t created() const { return views_.size(); }
    int cookie_clears() const { return cookie_clears_; }

private:
    std::vector<std::weak_ptr<ScriptedWebView>> views_;
    int cookie_clears_ = 0;
};

}  // namespace vellory::platform
