// platform/webview/web_view.cpp: the scripted web view.
#include "platform/webview/web_view.h"

namespace vellory::platform {

// The three maps draw their ids from one counter, so an id belongs to one registration and
// Disconnect can erase it from each map blindly.
int ScriptedWebView::AddRequestFilter(RequestFilter filter) {
    filters_[next_] = std::move(filter);
    return next_++;
}

int ScriptedWebView::OnLoadStart(Event handler) {
    starts_[next_] = std::move(handler);
    return next_++;
}

int ScriptedWebView::OnLoadFailed(Event handler) {
    failures_[next_] = std::move(handler);
    return next_++;
}

void ScriptedWebView::Disconnect(int id) {
    filters_.erase(id);
    starts_.erase(id);
    failures_.erase(id);
}

bool ScriptedWebView::Navigate(const std::string& url) {
    requested_.push_back(url);
    // Filters run from a copy because one may add or disconnect others. The lookup skips those
    // removed meanwhile; new ones wait for the next address.
    auto filters = filters_;
    for (auto& [id, filter] : filters)
        if (filters_.count(id) && !filter(url)) return false;
    current_ = url;
    auto starts = starts_;
    for (auto& [id, handler] : starts)
        if (starts_.count(id)) handler();
    return true;
}

void ScriptedWebView::FailLoad() {
    auto failures = failures_;
    for (auto& [id, handler] : failures)
        if (failures_.count(id)) handler();
}

WebViewPtr ScriptedWebViewFactory::Create() {
    auto view = std::make_shared<ScriptedWebView>();
    // Held weakly: a view dies with its users, yet still counts in created().
    views_.push_back(view);
    return view;
}

}  // namespace vellory::platform
