-- The start screen's script: once the intro has played, the start button leads on to the lobby,
-- through the loading screen. Headless runs have no player to press it, so it presses itself.
return function(element, screen)
  local menu = {}
  local pressed = false

  function menu.Start()
    if pressed then return end
    pressed = true
    SetManualEvent("menu_start", true)
    SetCurrentScreen("lobby")
  end

  DelayedAction("menu", 1.5, menu.Start)
  return menu
end
