-- The lobby pack's hall: a slot machine per entry of the slot list, up to four, each with its
-- localized name; one the player cannot open yet does not launch. Notices the connection hands
-- over go to the dialogs when they can show them; the rest wait in the application data where
-- the slot screen looks for them.
local BUTTONS = 4

local function IsOpen(desc)
  if IsSlotAvailable then return IsSlotAvailable(desc.id) ~= false end
  return not desc.coming_soon
end

local function Windows(op)
  local windows = game.scripts.ui_windows
  return windows and windows[op]
end

local function KeepForLater(key, entry)
  local kept = ApplicationDataGet(key) or {}
  table.insert(kept, entry)
  ApplicationDataSet(key, kept)
end

return function(element, screen)
  local lobby = {}
  local descs = ApplicationDataGet(SLOTS_DESCS) or {}

  PrepareAnimationScreenPart("data/animations/lobby_slots.xml")
  for i = 1, BUTTONS do
    local desc = descs[i]
    SetSpriteActive(GetSprite("slot_button_" .. i), desc ~= nil)
    local name = desc and GetLocalizedString(desc.game_name or desc.path) or ""
    SetTextLineTextWithReplacements("slot_label_" .. i, name, {})
  end

  -- The slot picker of a gift: while a handler is set, a slot choice goes to it instead of a launch.
  local start_slot_handler
  local slots_z = 0
  function lobby.SetStartSlotHandler(handler)
    start_slot_handler = type(handler) == "function" and handler or nil
  end
  function lobby.GetSlotsZ() return slots_z end
  function lobby.SetSlotsZ(z)
    if type(z) ~= "number" then return end
    slots_z = z
    for i = 1, BUTTONS do
      local button = GetSprite("slot_button_" .. i, true)
      if button then
        button.z = z
        if IsSpriteActive(button) then DeactivateSprite(button) ActivateSprite(button) end
      end
    end
  end
  -- This hall has no happy-time hint.
  function lobby.SetHappyTimeHelperVisible(visible) end

  -- Friends: a gift of the chosen kind, or an invitation of the network's friends.
  function lobby.OnFriendsButton()
    local choose, friends = Windows("ShowSendGiftsWindow"), Windows("ShowSendGiftsFriendsWindow")
    if choose and friends then choose(function(gift_type) friends(gift_type) end) end
  end
  function lobby.OnInviteButton()
    local friends = Windows("ShowSendGiftsFriendsWindow")
    if friends then friends(-1) end
  end

  -- The first game friends (the player left out), each tile opening that friend's profile.
  local FRIEND_TILES = 4
  local function ShownFriends()
    local shown, me = {}, GetUserId and GetUserId()
    local friends = GetFriends and GetFriends() or {}
    for i = 1, #friends do
      local f = friends[i]
      if f.user_id ~= me and #shown < FRIEND_TILES then shown[#shown + 1] = f end
    end
    return shown
  end
  local function ShowFriendTiles()
    local shown = ShownFriends()
    for i = 1, FRIEND_TILES do
      local f = shown[i]
      SetSpriteActive(GetSprite("friend_tile_" .. i), f ~= nil)
      SetTextLineTextWithReplacements("friend_name_" .. i, f and ((f.first_name or "") .. " " .. (f.last_name or "")) or "", {})
    end
  end
  function lobby.OnFriendTile(i)
    local f = ShownFriends()[i]
    local show = Windows("ShowProfileWindow")
    if f and show then show(f.user_id) end
  end
  ShowFriendTiles()

  function lobby.OnSlotButton(i)
    local desc = descs[i]
    if not desc or not IsOpen(desc) then return end
    if start_slot_handler then return start_slot_handler(desc.id) end
    print("Lobby: launching slot '" .. tostring(desc.path) .. "'")
    ApplicationDataSet("LobbyRatingSlot", desc.id)
    if LaunchSlot then LaunchSlot(desc.path, desc.id) else SetSlotScreen(desc.path) end
  end

  -- Notices: shown now when the dialogs can, else kept.
  function lobby.OnAchievementComplete(data)
    local show = Windows("ShowAchievementsCompleteWindow")
    if show then return show(data.id, data.group_id, data.current, data.prize_type) end
    KeepForLater(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, {event = "achievement.complete", data = data})
  end
  function lobby.OnAchievementGroupComplete(data)
    local show = Windows("ShowAchievementsGroupComplete")
    if show then return show(data.id, data.prize, data.prize_type) end
    KeepForLater(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, {event = "info.achievements", data = data})
  end
  function lobby.OnTopNotification(info)
    local show = Windows("ShowTopNotificationWindow")
    if show then return show(info) end
    KeepForLater(PENDING_TOP_NOTIFICATIONS_EVENTS, info)
  end
  function lobby.OnBattleInvite(invite)
    local show = Windows("ShowBattleInviteWindow")
    if show then show(invite.mode_id, invite.opponent) end
  end

  -- The battles panel: the modes of the battle offers in order, the chosen one searched for.
  local modes, chosen = {}, 1
  local function ShowPanel(show)
    SetSpriteActive(GetSprite("battles_window_background"), show)
    SetSpriteActive(GetSprite("battles_window_close"), show)
    for i = 1, 3 do
      local entry = show and modes[i]
      SetSpriteActive(GetSprite("battles_mode_button_" .. i), entry ~= nil and entry ~= false)
      local title = entry and GetLocalizedString("BATTLES_WINDOW.BATTLE_" .. entry.position .. "_TITLE") or ""
      if entry and i == chosen then title = "> " .. title .. " <" end
      SetTextLineTextWithReplacements("battles_mode_label_" .. i, title, {})
    end
    SetSpriteActive(GetSprite("battles_search_button"), show and #modes > 0)
    SetTextLineTextWithReplacements("battles_search_label", (show and #modes > 0) and GetLocalizedString("LOBBY_BATTLE_SEARCH") or "", {})
  end
  function lobby.ShowBattlesWindow()
    modes = {}
    for _, battle in ipairs((GetBattles and GetBattles()) or {}) do
      for j, mode in ipairs(battle.modes or {}) do
        table.insert(modes, {id = mode.id, slot_id = battle.slot_id, position = j})
      end
    end
    if chosen > #modes then chosen = 1 end
    print("Lobby: battles panel with " .. #modes .. " modes")
    ShowPanel(true)
  end
  function lobby.HideBattlesWindow() ShowPanel(false) end
  function lobby.OnBattleMode(i)
    if modes[i] then chosen = i end
    ShowPanel(true)
  end
  function lobby.OnBattleSearch()
    local entry = modes[chosen]
    local search = Windows("ShowBattleSearchWindow")
    if not entry or not search then return end
    local path = ""
    for _, desc in ipairs(descs) do
      if tonumber(desc.id) == tonumber(entry.slot_id) then path = desc.path end
    end
    print("Lobby: searching a battle of mode " .. tostring(entry.id))
    ShowPanel(false)
    search(entry.id, entry.slot_id, path)
  end

  -- The promotions panel: this hall has none yet, so it never opens. Its happy-time promotions
  -- show one after another, each once while the hall is open; the next waits for the close.
  local shown_promotions = {}
  local function ShowNextPromotion()
    local show = Windows("ShowHappyHourWindowAction")
    if not show or not GetPromoActions then return end
    for _, action in ipairs(GetPromoActions() or {}) do
      local id = action.unique_id
      if tonumber(action.id) == 28 and id ~= nil and not shown_promotions[id] then
        shown_promotions[id] = true
        if show(action, ShowNextPromotion, nil) then return end
      end
    end
  end
  function lobby.IsPromoOpened() return false end
  function lobby.OpenPromoActions(for_new_promotion) ShowNextPromotion() end
  function lobby.OnPromoActionsUpdated() end
  function lobby.OnPowerupUpdated() end

  -- Data the hall does not show.
  function lobby.OnTopUsersReceived(event) end
  function lobby.OnGiftsUpdate(event) end
  function lobby.OnMegaGrantTaken(event) end
  function lobby.OnSimpleGrantTaken(event) end
  function lobby.OnGrantUpdate() end
  function lobby.OnTutorialUpdate() end
  function lobby.OnUserDiamondsUpdated(diamonds) end
  function lobby.OnPlayerSelectedAchievementUpdated() end

  function lobby.OnBackPressed() return false end

  -- A first login brings the welcome grant: greeted once, when the hall opens.
  local welcome = GetWelcomeBonus and GetWelcomeBonus()
  local greet = Windows("ShowWelcomeWindow")
  if welcome and greet then
    SetWelcomeBonus(nil)
    greet(welcome.coins or 0, welcome.diamonds or 0)
  end

  -- Back from a slot the player has not rated yet: the rating window asks once.
  local rated_slot = ApplicationDataGet("LobbyRatingSlot")
  local rate = Windows("ShowRatingWindow")
  if rated_slot ~= nil then
    ApplicationDataSet("LobbyRatingSlot", nil)
    for _, entry in ipairs(GetSlots and GetSlots() or {}) do
      if tonumber(entry.id) == tonumber(rated_slot) and entry.voted == false and rate then
        rate(tonumber(rated_slot))
        break
      end
    end
  end

  return lobby
end
