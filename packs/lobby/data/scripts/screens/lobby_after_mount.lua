-- Runs once the lobby pack is mounted: the slots this lobby offers, and the shop pack it sells
-- chips with. Slot pack paths are relative to the resource server's base address; the shop pack's
-- record takes a whole address.
local function ResourceServer()
  local port = GetVornPort and GetVornPort() or "Live"
  if port == "Live" then return GAMES_RESOURCES_SERVER_LIVE or "" end
  if port == "QA" then return GAMES_RESOURCES_SERVER_QA or "" end
  return GAMES_RESOURCES_SERVER_DEV or ""
end

return function()
  ApplicationDataSet(SLOTS_DESCS, {
    {
      id = 1,
      path = "gold_rush",
      game_name = "GOLD_RUSH_NAME",
      level = 1,
      coming_soon = false,
      icon_material = "lobby_tile",
      xmtl_path = "data/res/materials/lobby.xmtl",
      vorn_path = "gold_rush",
      slot_resource_path = "packs/gold_rush.zip",
      bonus_resource_path = "packs/gold_rush_bonus.zip",
      version = 1,
      update_from_version = 0,
      resolution = "960x640",
    },
  })
  ApplicationDataSet(BUY_CHIPS_RESOURCE_DATA, {
    default = {version = 1, url = ResourceServer() .. "packs/buy_chips.zip", platform = "pad", resolution = "1024x768"},
  })
end
