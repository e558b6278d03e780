-- The lobby pack's hall: a slot machine per entry of the slot list, up to four, each with its
-- localized name; one the player cannot open yet does not launch.
local BUTTONS = 4

local function IsOpen(desc)
  if IsSlotAvailable then return IsSlotAvailable(desc.id) ~= false end
  return not desc.coming_soon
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

  function lobby.OnSlotButton(i)
    local desc = descs[i]
    if not desc or not IsOpen(desc) then return end
    print("Lobby: launching slot '" .. tostring(desc.path) .. "'")
    if LaunchSlot then LaunchSlot(desc.path, desc.id) else SetSlotScreen(desc.path) end
  end

  function lobby.OnBackPressed() return false end

  return lobby
end
