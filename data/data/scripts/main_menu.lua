-- The login screen's script where the client runs without its screens module (tools and tests of
-- other parts, which have no player): after a moment it logs in as a guest by itself and opens
-- the lobby once the game server has answered the login. The client itself registers the native
-- login screen under this name, which takes precedence and waits for the player.
return function(element, screen)
  local menu = {}
  local started = false

  -- The connection tells only a `level` script when the answers are in, so this one looks.
  local function OpenLobbyOnceAnswered()
    StartPeriodicCall("default", 0.05, function()
      if not (VornConnectionIsConnected() and VornConnectionIsAllStoredMessagesLoaded()) then return true end
      SetCurrentScreen("lobby")
      return false
    end)
  end

  function menu.GuestLogin()
    if started then return end
    started = true
    local social = GetSocialManager and GetSocialManager()
    if social and social.IsServersSetted() then
      social.SetEngine(SOCIAL_MANAGER_GUEST_ENGINE)
      social.Login(function()
        VornConnectToServer()
        OpenLobbyOnceAnswered()
      end, function() print("Guest login cancelled") end, false)
    else
      SetCurrentScreen("lobby")
    end
  end

  DelayedAction("default", 1.5, menu.GuestLogin)
  return menu
end
