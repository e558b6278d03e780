-- Runs once the lobby pack is mounted: the slots this lobby offers, and the shop pack it sells
-- chips with. Paths of packs are relative to the resource server's base address.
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
      slot_resource_path = "packs/gold_rush.zip",
      bonus_resource_path = "packs/gold_rush_bonus.zip",
      version = 1,
      update_from_version = 0,
      resolution = "960x640",
    },
  })
  ApplicationDataSet(BUY_CHIPS_RESOURCE_DATA, {
    default = {version = 1, url = "packs/buy_chips.zip", platform = "pad", resolution = "1024x768"},
  })
end
