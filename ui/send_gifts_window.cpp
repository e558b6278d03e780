// ui/send_gifts_window.cpp: the send-gifts and invite-friends window (ui/send_gifts_window.h).
#include "ui/send_gifts_window.h"

#include <algorithm>

#include "core/application.h"
#include "core/screen/cameras.h"
#include "core/screen/game.h"
#include "core/screen/input_zones.h"
#include "core/settings/localization.h"
#include "core/screen/scene_nodes.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/helpers/utilities.h"
#include "platform/input_zones.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "ui/dialog_calls.h"
#include "ui/gift_actions.h"
#include "ui/scroll_view.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// Key under which the open window's state is kept in UiWindows. SEND_GIFTS_STATE is a separate
// entry, which reaches this one only through closures.
constexpr const char* STATE = "send_gifts_window";
// Sprite switched on when the last friend leaves the friends list, and off when one comes back or
// the window opens.
constexpr const char* CHECK_ALL = "send_gift_window_check_all_friends";
constexpr const char* FONT = "data/fonts/MyriadPro-Bold.xfont";
constexpr const char* FONT_CONDENSED = "data/fonts/MyriadPro-BoldCond.xfont";

// Layout rectangle: top grows downward here, while scene positions grow upward, so each conversion
// to a scene position negates the vertical part.
struct Rect {
    double left = 0, top = 0, width = 0, height = 0;
};

// Reads a numeric child of a sprite's layout. A missing field reads as "0", and text that is not a
// number also gives 0, so callers need no error path.
double Number(const platform::NodePtr& layout, const char* field) {
    const std::optional<double> v = NumberOf(Value(GetNodeChildAttributeOr(layout, field, "0")));
    return v.value_or(0);
}

// A missing sprite gives an all-zero rectangle, so the window still opens when the screen lacks
// one of its template sprites.
Rect RectOf(const Sprite* s) {
    if (!s) return {};
    return {Number(s->layout, "Left"), Number(s->layout, "Top"), Number(s->layout, "Width"), Number(s->layout, "Height")};
}

// Reads a field of the form "x;y". "0.5;0.25" gives {0.5, 0.25}; "0.5" alone, or a part that is
// not a number, gives the whole fallback, never half of it. Parts after the second are ignored.
platform::Vec2 PairOf(const Sprite* s, const char* field, platform::Vec2 fallback) {
    if (!s) return fallback;
    const std::vector<std::string> parts = SplitString(GetNodeChildAttributeOr(s->layout, field, ""), ";");
    if (parts.size() < 2) return fallback;
    const std::optional<double> x = NumberOf(Value(parts[0])), y = NumberOf(Value(parts[1]));
    return x && y ? platform::Vec2{*x, *y} : fallback;
}

// Centre of `to` minus centre of `from`, x to the right and y upward.
platform::Vec2 Offset(const Rect& from, const Rect& to) {
    // From {0, 0, 100, 40}, centre (50, 20), to {10, 10, 20, 10}, centre (20, 15), the result is
    // (-30, 5): 30 to the left and 5 up. It can be used directly as the position of a child of a
    // node centred on `from`.
    return {to.left + to.width / 2 - (from.left + from.width / 2), -(to.top + to.height / 2 - (from.top + from.height / 2))};
}

// One row of either list. Rows of the friends list leave delete_button, handlers and on_click
// empty, because their clicks come through the scroll view's table delegate. Rows of the selected
// list fill on_click, and get a handler when there is a current screen.
struct Cell {
    GiftFriend who;
    platform::SceneNodePtr node;
    std::shared_ptr<platform::Sprite> underlay, delete_button;
    std::shared_ptr<platform::TextLine> name;
    std::vector<InputHandlerEntryPtr> handlers;   // the delete button's
    std::function<void()> on_click;               // the selected cell's delete
};
using CellPtr = std::shared_ptr<Cell>;

// What every cell of one list shares, worked out once per opening.
struct Look {
    Rect first;   // the first cell place
    double margin = 0;
    platform::Vec2 tex_size{1, 1}, tex_offset{0, 0};
    std::string material;
    // Relative to the centre of the cell, since the name is a child of the cell's node.
    platform::Vec2 name_position;
    double name_scale = 1;
    platform::Color name_color;
};

// One scrolling list. `cells` is kept in display order by Layout, and the index in a cell click
// relies on that. The cells hang under `node`, which `view` moves, while `scissor` hangs on the
// screen and so stays still as they scroll.
struct List {
    List(const char* p, const char* var) : prefix(p), scroll_var(var) {}
    const char* prefix;        // "send_gift_window_friends" or "send_gift_window_selected_friends"
    const char* scroll_var;
    Rect zone;
    Look look;
    platform::SceneNodePtr node;
    std::shared_ptr<platform::Scissor> scissor;
    std::shared_ptr<ScrollView> view;
    std::vector<CellPtr> cells;
    std::string Element(const char* part) const { return std::string(prefix) + part; }
};

// Everything one opening of the window owns. A friend is in one of the two lists at rest, and a
// click moves it to the other by building a new cell there and dropping the old one. Callbacks
// hold this only weakly, so they do nothing once it is gone.
struct Window {
    List friends{"send_gift_window_friends", "send_gifts_friends_scroll"};
    List selected{"send_gift_window_selected_friends", "send_gifts_selected_friends_scroll"};
    Rect delete_rect;
    std::string delete_material;
    platform::Vec2 delete_tex_size{1, 1}, delete_tex_offset{0, 0};
    // Names longer than long_text are drawn at long_scale. The default limit is so high that no
    // real name reaches it.
    double long_text = 1e9, long_scale = 1;
    std::string font;
    // While set, Layout returns at once and clicks are silent, so whoever clears it must lay out
    // both lists afterwards.
    bool layout_locked = false;   // send_gifts_update_layout_locked
};
using WindowPtr = std::shared_ptr<Window>;

// Returns a reference, so the same call reads, replaces and clears the slot. It is null when no
// window is open.
WindowPtr& Current(UiWindows& w) { return w.DialogState<WindowPtr>(STATE); }

// Screen variables tune the window. A value that does not read as a number gives the fallback.
double Var(UiWindows& w, const char* name, double fallback) {
    return NumberOf(ScreenVar(w.app(), name)).value_or(fallback);
}

// Builds the empty list from template sprites on the current screen, so the window must already be
// shown. The cell look is measured here once, and Layout later depends on look.first, look.margin,
// zone and view being set.
void SetList(UiWindows& w, List& list, const char* margin_var, const char* name_size_var, platform::Color color) {
    Application& app = w.app();
    list.zone = RectOf(ScreenSprite(app, list.Element("_list_zone")));
    const Sprite* first = ScreenSprite(app, list.Element("_list_devider"));
    Look& look = list.look;
    look.first = RectOf(first);
    look.margin = Var(w, margin_var, 0);
    look.material = first && first->node ? first->node->Material() : "";
    look.tex_size = PairOf(first, "TexSize", {1, 1});
    look.tex_offset = PairOf(first, "TexOffset", {0, 0});
    look.name_position = Offset(look.first, RectOf(ScreenSprite(app, list.Element("_name_text"))));
    look.name_scale = Var(w, name_size_var, 1);
    look.name_color = color;
    const double step = look.first.height + look.margin;
    list.node = platform::SceneNode::Create(list.Element("_cells"));
    // The node sits half a step below the top of the zone, so each cell is centred in its slot
    // with half the margin on either side. With a zone top of 100, a cell height of 40 and a
    // margin of 10, the step is 50 and the node is at -125: the first slot covers -100 to -150 and
    // its cell -105 to -145.
    list.node->SetPosition({look.first.left + look.first.width / 2, -list.zone.top - step / 2, first ? first->z : 0});
    if (AnimationScreen* screen = CurrentScreen(app); screen && screen->node) list.node->AttachTo(screen->node);
    list.scissor = CreateScissor(list.zone.left, -list.zone.top, list.zone.width, list.zone.height);
    if (AnimationScreen* screen = CurrentScreen(app); screen && screen->node) list.scissor->AttachTo(screen->node);
    // Vertical only, its touches from the list's zone, a scroller bar over the same zone.
    ScrollerBars bars;
    bars.vertical = ScrollerBar{list.Element("_list_zone"), list.Element("_list_roll_slide_l"), list.Element("_list_roll_slide_p")};
    list.view = CreateScreenScrollView(app, list.node, false, true, 0, 0, list.Element("_list_zone"), bars);
    Application* a = &app;
    // The view stores the callback, so a strong pointer here would make the view own itself and
    // never be freed.
    std::weak_ptr<ScrollView> weak = list.view;
    const std::string var = list.scroll_var;
    // OnSendGiftsFriendsScrolled, OnSendGiftsSelectedFriendsScrolled: the scroller bars read it.
    list.view->SetScrollCallback([a, weak, var] {
        auto view = weak.lock();
        AnimationScreen* screen = CurrentScreen(*a);
        if (view && screen) screen->vars.Set(var, Value(view->RelativeScrollPosition(true).y));
    });
}

// Builds the name line but leaves attaching and clipping to MakeCell. `depth` is chosen there
// because the two lists stack different parts.
std::shared_ptr<platform::TextLine> NameLine(UiWindows& w, const Window& win, const Look& look, const GiftFriend& who,
                                             double depth) {
    auto line = platform::TextLine::Create();
    line->SetFont(w.app().fonts().Get(win.font), win.font);
    line->SetCreationParams(platform::FontCreationParams{});   // the game's, as every text line made in code
    line->SetMaterial(TEXT_MATERIAL);
    line->SetHorizontalAlignment(platform::HorizontalAlignment::Left);
    line->SetVerticalAlignment(platform::VerticalAlignment::BaseLine);
    line->SetColor(look.name_color);
    const std::string text = who.first_name + " " + who.last_name;
    line->SetText(text);
    // The length is in bytes and includes the space between the names. With a limit of 12, "Anna
    // Schmidt" (4 + 1 + 7 = 12) keeps name_scale, and one more byte switches to long_scale.
    const double scale = static_cast<double>(text.size()) > win.long_text ? win.long_scale : look.name_scale;
    line->SetScale({scale, scale});
    line->SetPosition({look.name_position.x, look.name_position.y, depth});
    return line;
}

// Makes the parts common to both lists and attaches them under the list's node. The cell is not
// yet in list.cells and has no place: the caller adds it and Layout positions it.
CellPtr MakeCell(UiWindows& w, const Window& win, List& list, const GiftFriend& who) {
    auto cell = std::make_shared<Cell>();
    cell->who = who;
    cell->node = platform::SceneNode::Create();
    cell->node->AttachTo(list.node);
    const Look& look = list.look;
    cell->underlay = platform::Sprite::Create();
    cell->underlay->SetMaterial(look.material);
    cell->underlay->SetTextureSize(look.tex_size);
    cell->underlay->SetTextureOffset(look.tex_offset);
    cell->underlay->SetScale({look.first.width, look.first.height});
    // Each visible part needs the scissor set on it, here and for the name and delete button, so
    // that it is clipped to the list zone while scrolling.
    cell->underlay->SetScissor(list.scissor);
    cell->underlay->AttachTo(cell->node);
    const bool selected = &list == &win.selected;
    // In the selected list the delete button takes depth -EPS, so the name goes to -2 * EPS to
    // keep a layer of its own.
    cell->name = NameLine(w, win, look, who, selected ? -2 * EPS : -EPS);
    cell->name->SetScissor(list.scissor);
    cell->name->AttachTo(cell->node);
    return cell;
}

// Brings a list's order, positions, scroll range and scroller variable in line with its cells. It
// must run after any change to `cells`, except under the lock. For the selected list it also
// switches the send button between its enabled and disabled looks.
void Layout(UiWindows& w, Window& win, List& list) {
    if (win.layout_locked) return;
    // Sorting the vector itself keeps index and screen place the same, which the click delegate
    // needs. Friends with equal names keep their relative order.
    std::stable_sort(list.cells.begin(), list.cells.end(),
                     [](const CellPtr& a, const CellPtr& b) { return SortsBefore(a->who, b->who); });
    const double step = list.look.first.height + list.look.margin;
    const double n = static_cast<double>(list.cells.size());
    // Only the part that does not fit can scroll: 10 cells with a step of 50 in a zone 300 high
    // give a range of 200, while 4 cells give 0 instead of -100.
    list.view->SetScrollRange(0, std::max(0.0, n * step - list.zone.height));
    // The cell size is negative because cells run downward, toward smaller y, as in the positions
    // set just below.
    list.view->SetTableParams(-step, list.zone.height);
    for (std::size_t i = 0; i < list.cells.size(); ++i) list.cells[i]->node->SetPosition({0, -static_cast<double>(i) * step, 0});
    // A changed range can change the relative position without any scrolling, so the variable is
    // refreshed here as well as in the scroll callback.
    if (AnimationScreen* screen = CurrentScreen(w.app())) screen->vars.Set(list.scroll_var, Value(list.view->RelativeScrollPosition(true).y));
    if (&list != &win.selected) return;
    const bool any = !list.cells.empty();
    SetSpriteActive(w.app(), "send_gift_window_send_l", any);
    SetSpriteActive(w.app(), "send_gift_window_send_d", !any);
    SetTextLinesActive(w.app(), {"send_gift_window_send"}, any);
    SetTextLinesActive(w.app(), {"send_gift_window_send_d"}, !any);
}

// Takes a cell off the scene and cuts its input handlers. It does not touch the list's vector, so
// callers also erase the cell or clear the list.
void Drop(Cell& cell) {
    cell.node->Detach();
    for (const InputHandlerEntryPtr& h : cell.handlers) {
        h->connection.Disconnect();
        h->handler = nullptr;
    }
    cell.handlers.clear();
}

// Declared early because a delete click in AddSelectedCell sends the friend back through it.
void AddFriendsCell(UiWindows& w, const WindowPtr& win, const GiftFriend& who, bool dont_update_layout);

void RemoveCell(List& list, const CellPtr& cell) {
    list.cells.erase(std::remove(list.cells.begin(), list.cells.end(), cell), list.cells.end());
}

// Silent under the lock, so moving a whole list does not play one click per friend.
void ClickSound(UiWindows& w, const Window& win) {
    if (!win.layout_locked) w.services().PlaySound("click");
}

// Adds a friend to the selected list, with a delete button that undoes the move. The friend is not
// removed from the friends list here; ClickFriendsCell does that.
void AddSelectedCell(UiWindows& w, const WindowPtr& win, const GiftFriend& who) {
    List& list = win->selected;
    CellPtr cell = MakeCell(w, *win, list, who);
    cell->delete_button = platform::Sprite::Create();
    cell->delete_button->SetMaterial(win->delete_material);
    cell->delete_button->SetTextureSize(win->delete_tex_size);
    cell->delete_button->SetTextureOffset(win->delete_tex_offset);
    cell->delete_button->SetScale({win->delete_rect.width, win->delete_rect.height});
    // The delete sprite's layout is measured against the template cell, so the button has the same
    // place in each row.
    const platform::Vec2 at = Offset(list.look.first, win->delete_rect);
    cell->delete_button->SetPosition({at.x, at.y, -EPS});
    cell->delete_button->SetScissor(list.scissor);
    cell->delete_button->AttachTo(cell->node);
    // The delete button: the same look pressed and not, a touch area twice its size.
    UiWindows* wp = &w;
    // The cell stores on_click, so a strong pointer to the cell would form a cycle. The window is
    // held weakly too, as it owns the cells.
    std::weak_ptr<Window> weak_win = win;
    std::weak_ptr<Cell> weak_cell = cell;
    cell->on_click = [wp, weak_win, weak_cell] {
        WindowPtr live = weak_win.lock();
        // This strong pointer keeps the cell alive after RemoveCell drops the list's reference,
        // since c->who is still read to rebuild the friend in the other list.
        CellPtr c = weak_cell.lock();
        if (!live || !c) return;
        ClickSound(*wp, *live);
        Drop(*c);
        RemoveCell(live->selected, c);
        Layout(*wp, *live, live->selected);
        AddFriendsCell(*wp, live, c->who, false);
        SetSpriteActive(wp->app(), CHECK_ALL, false);
    };
    // Without a current screen the cell gets no touch area, but on_click still works for
    // SelectAllFriends, which calls it directly.
    if (AnimationScreen* screen = CurrentScreen(w.app())) {
        auto click = [on_click = cell->on_click](const platform::ViewportPtr&, platform::InputNotification, const platform::TouchContext&) {
            on_click();
        };
        cell->handlers.push_back(AttachInputZoneToNode(w.app().input_zones(), screen->script_objects.input,
                                                       cell->delete_button, platform::InputNotification::Click, click,
                                                       platform::Vec2{2, 2}));
    }
    list.cells.push_back(cell);
    Layout(w, *win, list);
}

// Moves a friend to the selected list. The new cell is made first, because `who` is passed by
// reference and belongs to the old cell, which must still exist while it is copied.
void ClickFriendsCell(UiWindows& w, const WindowPtr& win, const CellPtr& cell) {
    ClickSound(w, *win);
    AddSelectedCell(w, win, cell->who);
    Drop(*cell);
    RemoveCell(win->friends, cell);
    Layout(w, *win, win->friends);
    if (win->friends.cells.empty()) SetSpriteActive(w.app(), CHECK_ALL, true);
}

// With dont_update_layout the new cell stays unsorted and unplaced until the caller runs Layout,
// which lets a batch be sorted once.
void AddFriendsCell(UiWindows& w, const WindowPtr& win, const GiftFriend& who, bool dont_update_layout) {
    win->friends.cells.push_back(MakeCell(w, *win, win->friends, who));
    if (!dont_update_layout) Layout(w, *win, win->friends);
}

// Gives the ids in the order the selected list shows them, or an empty list once the window is
// gone.
std::vector<std::string> SelectedLoginIds(const std::weak_ptr<Window>& weak) {
    std::vector<std::string> ids;
    if (WindowPtr win = weak.lock())
        for (const CellPtr& c : win->selected.cells) ids.push_back(c->who.login_id);
    return ids;
}

// Tears the window down. With no window open it only clears the two scroll view slots, so a
// repeated call does no harm.
void Release(UiWindows& w) {
    // The slot is emptied before the teardown, so Current already reports no window while nodes
    // are being detached.
    WindowPtr win = std::move(Current(w));
    Current(w).reset();
    w.SetScrollView(DialogScrollView::SendGiftsFriends, nullptr);
    w.SetScrollView(DialogScrollView::SendGiftsSelectedFriends, nullptr);
    if (!win) return;
    for (List* list : {&win->friends, &win->selected}) {
        for (const CellPtr& c : list->cells) Drop(*c);
        list->cells.clear();
        list->view.reset();
        if (list->node) list->node->Detach();
        if (list->scissor) list->scissor->Detach();
        list->node.reset();
        list->scissor.reset();
    }
}

std::string Localized(UiWindows& w, const char* key) { return w.app().localization().GetLocalizedString(key); }

// Friends known to the game. With without_sent, the player and those already in GetSentGifts are
// left out: the player is matched by user_id, but sent gifts by login_id.
std::vector<GiftFriend> GameFriends(UiWindows& w, bool without_sent) {
    Application& app = w.app();
    std::vector<std::string> sent;
    if (without_sent)
        for (const Value& id : ListItems(app, "GetSentGifts")) sent.push_back(TextOf(id));
    const std::string me = TextOf(CallGlobal(app, "GetUserId"));
    std::vector<GiftFriend> out;
    for (const Value& f : PlainRecords(app, "GetFriends", {"first_name", "last_name", "login_id", "user_id"})) {
        GiftFriend g{TextOf(f["first_name"]), TextOf(f["last_name"]), TextOf(f["login_id"])};
        if (without_sent && (TextOf(f["user_id"]) == me || std::find(sent.begin(), sent.end(), g.login_id) != sent.end()))
            continue;
        out.push_back(std::move(g));
    }
    return out;
}

// Friends from the social network who do not play yet. A network uid is compared with the game's
// login_id, and the unfiltered game list is used so that friends who already got a gift still
// count as playing. If the manager returns no table, nobody can be invited.
std::vector<GiftFriend> InvitableFriends(UiWindows& w) {
    Application& app = w.app();
    std::vector<std::string> playing;
    for (const GiftFriend& f : GameFriends(w, false)) playing.push_back(f.login_id);
    // The social manager's friends are plain tables made in C++.
    const Value friends = CallSocialManager(app, "GetFriends");
    std::vector<Value> network = friends.IsTable() ? friends.AsTable()->array : std::vector<Value>{};
    // The limit is counted before those who play are left out.
    if (network.size() > static_cast<std::size_t>(MAX_INVITE_FRIENDS)) network.resize(MAX_INVITE_FRIENDS);
    std::vector<GiftFriend> out;
    for (const Value& f : network) {
        const std::string uid = TextOf(f["uid"]);
        if (std::find(playing.begin(), playing.end(), uid) != playing.end()) continue;
        out.push_back({TextOf(f["first_name"]), TextOf(f["last_name"]), uid});
    }
    return out;
}

void ShowSendGiftsFriendsWindow(UiWindows& w, const Value& gift_type_arg) {
    const std::optional<double> type = NumberOf(gift_type_arg);
    // An argument that is not a number leaves `type` empty, which differs from all three constants
    // and is refused here too. A fraction such as 0.5 also fails, so the cast below loses nothing.
    if (type != GIFT_TYPE_COINS && type != GIFT_TYPE_FREE_SPINS && type != GIFT_TYPE_INVITE) {
        platform::Log("ShowSendGiftsFriendsWindow: gift type -1, 0 or 1 expected");
        return;
    }
    const int gift_type = static_cast<int>(*type);
    WindowDesc* window = w.manager().LoadWindow(SEND_GIFT_FRIENDS_WINDOW);
    if (!window) return;
    UiWindows* wp = &w;
    window->on_hide = [wp] { OnSendGiftsFriendsWindowHide(*wp); };
    const bool invite = gift_type == GIFT_TYPE_INVITE;
    const std::vector<GiftFriend> candidates = invite ? InvitableFriends(w) : GameFriends(w, true);
    ShowRequest request;
    request.window = window;
    // The title's second line and the rules are listed only for gifts, so an invite window opens
    // without them.
    request.additional_text_lines = {"send_gift_window_title_line_1", "send_gift_window_send_d"};
    if (!invite)
        for (const char* line : {"send_gift_window_title_line_2", "send_gift_window_rules_line_1", "send_gift_window_rules_line_2"})
            request.additional_text_lines.emplace_back(line);
    request.params.hide_on_back = true;
    w.manager().ShowWindow(std::move(request));
    // Everything below works on the current screen, so it must not run when another window is on
    // top.
    if (w.manager().Top() != window) return;   // refused under an error alert

    Application& app = w.app();
    const std::string send = Localized(w, invite ? "INVITE_FRIENDS_WINDOW.INVITE" : "SEND_GIFTS_WINDOW.SEND");
    for (const char* line : {"send_gift_window_send", "send_gift_window_send_d"})
        if (TextLine* t = CurrentScreen(app)->text_lines.Find(line); t && t->node) t->node->SetText(send);
    if (TextLine* t = CurrentScreen(app)->text_lines.Find("send_gift_window_title_line_1"); t && t->node)
        t->node->SetText(Localized(w, invite ? "INVITE_FRIENDS_WINDOW.TITLE_LINE_1" : "SEND_GIFTS_WINDOW.TITLE_LINE_1"));
    SetSpriteActive(app, CHECK_ALL, false);

    auto win = std::make_shared<Window>();
    // The condensed face is for German outside the phone layout. It has to be chosen before any
    // cell is made, since NameLine reads win->font.
    const bool condensed = app.localization().GetCurrentLocale() == "de-DE" && !w.phone_ui();
    win->font = condensed ? FONT_CONDENSED : FONT;
    win->long_text = Var(w, "send_gift_window_friends_name_long_text", 1e9);
    win->long_scale = Var(w, "send_gift_window_friends_name_long_text_size", 1);
    SetList(w, win->friends, "send_gift_window_friends_cells_margin", "send_gift_window_friends_name_text_size",
            {0.88, 0.86, 0.627, 1});
    SetList(w, win->selected, "send_gift_window_selected_friends_cells_margin",
            "send_gift_window_selected_friends_name_text_size", {0.88, 0.86, 0.62, 1});
    const Sprite* del = ScreenSprite(app, "send_gift_window_selected_friends_list_delete");
    win->delete_rect = RectOf(del);
    win->delete_material = del && del->node ? del->node->Material() : "";
    win->delete_tex_size = PairOf(del, "TexSize", {1, 1});
    win->delete_tex_offset = PairOf(del, "TexOffset", {0, 0});
    Current(w) = win;
    w.SetScrollView(DialogScrollView::SendGiftsFriends, win->friends.view);
    w.SetScrollView(DialogScrollView::SendGiftsSelectedFriends, win->selected.view);
    // A click on friends cell k moves it; a tap below the last cell selects nobody.
    std::weak_ptr<Window> weak_win = win;
    ScrollTableDelegate delegate;
    delegate.OnCellClick = [wp, weak_win](int k, double, double) {
        WindowPtr live = weak_win.lock();
        // The index counts from 1 and follows the sorted order. With 3 cells, 1 to 3 are accepted
        // and 4 is ignored.
        if (!live || k < 1 || static_cast<std::size_t>(k) > live->friends.cells.size()) return;
        ClickFriendsCell(*wp, live, live->friends.cells[static_cast<std::size_t>(k) - 1]);
    };
    win->friends.view->SetTableDelegate(delegate);

    SendGiftsState& state = w.DialogState<SendGiftsState>(SEND_GIFTS_STATE);
    state.gift_type = gift_type;
    std::weak_ptr<Window> weak = win;
    // The getter holds the window weakly, so leftover dialog state does not keep the cells alive.
    state.selected_login_ids = [weak] { return SelectedLoginIds(weak); };
    state.release = [wp] { Release(*wp); };
    // The layout is skipped for each friend and done once below, so a long list is sorted a single
    // time.
    for (const GiftFriend& f : candidates) AddFriendsCell(w, win, f, true);
    Layout(w, *win, win->friends);
    // The list is still empty, but this call is what shows the disabled send button at first and
    // sets its scroller variable.
    Layout(w, *win, win->selected);
}

// Works as a toggle: if any friend is still unselected, all of those move to the selected list,
// otherwise all selected friends go back. With 2 left and 3 selected, one call selects all 5 and
// the next returns all 5.
void SelectAllFriends(UiWindows& w) {
    WindowPtr win = Current(w);
    if (!win || (win->friends.cells.empty() && win->selected.cells.empty())) return;
    win->layout_locked = true;
    if (win->friends.cells.empty()) {
        // The loop runs over a copy because each click erases from the original vector. The copy
        // also keeps the cells alive until the loop ends.
        const std::vector<CellPtr> cells = win->selected.cells;
        for (auto it = cells.rbegin(); it != cells.rend(); ++it) (*it)->on_click();
    } else {
        const std::vector<CellPtr> cells = win->friends.cells;
        // Going from the back means each erase takes the last element, as the locked layout does
        // not reorder the list meanwhile. The last click empties the list and switches the
        // check-all sprite on.
        for (auto it = cells.rbegin(); it != cells.rend(); ++it) ClickFriendsCell(w, win, *it);
    }
    win->layout_locked = false;
    // Both lists changed while locked, so both are sorted and placed now. The second call also
    // updates the send button.
    Layout(w, *win, win->friends);
    Layout(w, *win, win->selected);
}

}  // namespace

bool SortsBefore(const GiftFriend& a, const GiftFriend& b) {
    // Compares bytes of the joined names with no separator, so case matters: "Ann Zed" becomes
    // "AnnZed" and comes before "Anna Bell", "AnnaBell", because 'Z' is below 'a'. Equal names
    // give false both ways, as the sort requires.
    return (a.first_name + a.last_name) < (b.first_name + b.last_name);
}

void DeclareSendGiftsWindowOperations(UiWindows& windows, NativeScript::Operations& ops) {
    // The operations keep this plain pointer, so `windows` must outlive them.
    UiWindows* w = &windows;
    ops.Add("ShowSendGiftsFriendsWindow", [w](const Values& a) {
        ShowSendGiftsFriendsWindow(*w, ArgAt(a, 0));
        // Scripts get an empty value whether or not the window opened.
        return Value();
    });
    ops.AddAction("SelectAllFriends", [w] { SelectAllFriends(*w); });
}

}  // namespace vellory::ui
