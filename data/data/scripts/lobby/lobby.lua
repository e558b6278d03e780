-- The shipped lobby's script: a row of slot buttons, one per entry of the slot list (the sample
-- slot when no lobby pack has filled the list), each launching its slot. It shows no notices of
-- its own: those the connection hands to the lobby are kept where it parks them, for a screen
-- that shows them. A mounted lobby pack brings its own copy of this file, which runs instead.
local BUTTONS = 3

local function Windows(op)
  local windows = game.scripts.ui_windows
  return windows and windows[op]
end

local function Park(key, entry)
  local list = ApplicationDataGet(key) or {}
  list[#list + 1] = entry
  ApplicationDataSet(key, list)
end

return function(element, screen)
  local lobby = {}
  local descs = ApplicationDataGet(SLOTS_DESCS)
  if type(descs) ~= "table" or #descs == 0 then
    descs = {{id = 1, path = "gold_rush", game_name = "Gold Rush", level = 1}}
    ApplicationDataSet(SLOTS_DESCS, descs)
  end

  PrepareAnimationScreenPart("data/animations/lobby_slots.xml")
  for i = 1, BUTTONS do
    local desc = descs[i]
    SetSpriteActive(GetSprite("slot_button_" .. i), desc ~= nil)
    SetTextLineTextWithReplacements("slot_label_" .. i, desc and tostring(desc.game_name or desc.path) or "", {})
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

  function lobby.OnSlotButton(i)
    local desc = descs[i]
    if not desc then return end
    if start_slot_handler then return start_slot_handler(desc.id) end
    print("Lobby: launching slot '" .. tostring(desc.path) .. "'")
    if LaunchSlot then LaunchSlot(desc.path, desc.id) else SetSlotScreen(desc.path) end
  end

  function lobby.OnAchievementComplete(data)
    Park(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, {event = "achievement.complete", data = data})
  end
  function lobby.OnAchievementGroupComplete(data)
    Park(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, {event = "info.achievements", data = data})
  end
  function lobby.OnTopNotification(info) Park(PENDING_TOP_NOTIFICATIONS_EVENTS, info) end

  function lobby.OnBattleInvite(invite)
    local show = Windows("ShowBattleInviteWindow")
    if show then show(invite.mode_id, invite.opponent) end
  end

  -- Nothing of these is on the shipped lobby's screen.
  function lobby.IsPromoOpened() return false end
  for _, name in ipairs({"OnTopUsersReceived", "OnGiftsUpdate", "OnMegaGrantTaken", "OnSimpleGrantTaken",
                         "OnGrantUpdate", "OnTutorialUpdate", "OnUserDiamondsUpdated", "OpenPromoActions",
                         "OnPromoActionsUpdated", "OnPowerupUpdated", "OnPlayerSelectedAchievementUpdated"}) do
    lobby[name] = function() end
  end

  return lobby
end
