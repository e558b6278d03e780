-- Gold Rush's top bar: the balance the slot tells it to show, and a spin lamp.
return function(element, screen)
  local bar = {}
  local auto_update = true
  local diamonds = 0
  local spinning = false

  local function show(text)
    SetTextLineTextWithReplacements("gr_top_balance", text, {})
  end

  function bar.SetMoneyAutoUpdate(enabled) auto_update = enabled end
  function bar.SetDiamondsAutoUpdate(enabled) end
  function bar.MoneyForceUpdate(value) show(FormatMoneyString(value)) end
  function bar.DiamondsForceUpdate(value) diamonds = value end
  -- The server's own news: the balance follows it only while the slot lets it.
  function bar.OnUserMoneyUpdated(value) if auto_update then show(FormatMoneyString(value)) end end
  function bar.OnUserDiamondsUpdated(value) diamonds = value end
  function bar.OnUserLevelUpdated(level) end
  function bar.OnSpinStarted() spinning = true end
  function bar.OnSpinFinished(total_bet, total_payout) spinning = false end
  -- The back-to-lobby control: on unless the slot says a battle holds the player here.
  local back_enabled = true
  function bar.SetBackToLobbyButtonState(enabled)
    back_enabled = enabled
    SetSpriteActive("gr_back_to_lobby", enabled)
    SetSpriteActive("gr_back_to_lobby_d", not enabled)
  end
  function bar.BackToLobby()
    if not back_enabled then return end
    print("Gold Rush: back to the lobby")
    VornConnectionSendMessage(1, {event = "slot.exit", slotId = 1})
    SetCurrentScreen("lobby")
  end
  -- The device's back key does what the control does, and only while the control is on.
  function bar.OnBackPressed()
    if not back_enabled then return false end
    bar.BackToLobby()
    return true
  end
  function bar.SetPlayArrowHelperVisible(visible)
    if visible then print("Gold Rush: the play arrow points at the play button") end
  end
  function bar.GetHeight() return 64 end
  function bar.IsSpinning() return spinning end
  function bar.IsAutoUpdate() return auto_update end

  return bar
end
