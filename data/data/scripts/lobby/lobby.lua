-- The shipped lobby's script: a row of slot buttons, one per entry of the slot list (the sample
-- slot when no lobby pack has filled the list), each launching its slot. It shows no notices of
-- its own: those the connection hands to the lobby are kept where it parks them, for a screen
-- that shows them. A mounted lobby pack brings its own copy of this file, which runs instead.
local BUTTONS = 3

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

  function lobby.OnSlotButton(i)
    local desc = descs[i]
    if not desc then return end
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
    local windows = game.scripts.ui_windows
    if windows and windows.ShowBattleInviteWindow then windows.ShowBattleInviteWindow(invite.mode_id, invite.opponent) end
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
