-- The loading screen's level script: the bar follows the load, and once the resources are in
-- the next screen opens directly (the resources are loaded already, so no second load).
return function(element, screen)
  local fill = GetSprite("loading_bar_fill")
  SetSpriteScaleFactor(fill, 0, 1)

  local level = {}

  function level.SetProgress(progress)
    if progress == 0 then return end
    SetSpriteScaleFactor(fill, progress, 1)
    print(string.format("Loading %d%%", math.floor(progress * 100 + 0.5)))
  end

  function level.OnResourcesLoaded(name)
    SetSpriteScaleFactor(fill, 1, 1)
    if SetManualEvent then SetManualEvent("loading_done", true) end
    local ok, message = pcall(SetCurrentScreen, name, true, true, true)
    if not ok then print("ERROR: the loading screen could not open '" .. name .. "': " .. tostring(message)) end
  end

  return level
end
