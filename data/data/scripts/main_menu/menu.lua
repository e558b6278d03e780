-- The start screen's script: once the intro has played, the start button logs in as a guest and
-- opens the lobby once the game server has answered the login and the lobby set-up. Without a game
-- server the button goes straight to the shipped lobby. A run without a player presses it with
-- `--press start_button@SECONDS`. The screen's `level` script: the connection tells it when every
-- stored request is answered, so nothing polls.
return function(element, screen)
  local menu = {}
  local pressed = false
  local logging_in = false

  function menu.OnAllStoredMessagesReceived()
    if not logging_in then return end
    logging_in = false
    SetCurrentScreen("lobby")
  end

  function menu.Start()
    if pressed then return end
    pressed = true
    SetManualEvent("menu_start", true)
    local social = GetSocialManager and GetSocialManager()
    if social and social.IsServersSetted() then
      social.SetEngine(SOCIAL_MANAGER_GUEST_ENGINE)
      social.Login(function()
        logging_in = true
        VornConnectToServer()
      end, function() print("Guest login cancelled") end, false)
    else
      SetCurrentScreen("lobby")
    end
  end

  return menu
end
