-- The start screen's script: once the intro has played, the start button logs in as a guest and
-- opens the lobby once the game server has answered the login and the lobby set-up. Without a game
-- server the button goes straight to the shipped lobby. Headless runs have no player, so it
-- presses itself.
return function(element, screen)
  local menu = {}
  local pressed = false

  function menu.Start()
    if pressed then return end
    pressed = true
    SetManualEvent("menu_start", true)
    local social = GetSocialManager and GetSocialManager()
    if social and social.IsServersSetted() then
      social.SetEngine(SOCIAL_MANAGER_GUEST_ENGINE)
      social.Login(function()
        VornConnectToServer()
        local wait
        wait = StartPeriodicCall("menu", 0.25, function()
          if VornConnectionIsConnected() and VornConnectionIsAllStoredMessagesLoaded() then
            wait.Stop()
            SetCurrentScreen("lobby")
          end
        end)
      end, function() print("Guest login cancelled") end, false)
    else
      SetCurrentScreen("lobby")
    end
  end

  DelayedAction("menu", 1.5, menu.Start)
  return menu
end
