-- The shipped lobby's script: a row of slot buttons, one per entry of the slot list (the sample
-- slot when no lobby pack has filled the list), each launching its slot. A mounted lobby pack
-- brings its own copy of this file, which runs instead.
local BUTTONS = 3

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

  return lobby
end
