-- Gold Rush's level: the slot template with a few hooks of our own, and a spin counter the
-- screen's texts and the lobby's stats can ask for.
return function(element, screen)
  local spins = 0
  local wins = 0

  local hooks = {}

  function hooks.OnSpinStarted()
    spins = spins + 1
  end

  function hooks.OnSpinFinished(has_wins, bonus_occured, free_spins, needs_choose_free_spins)
    if has_wins then wins = wins + 1 end
    print("Gold Rush: spin " .. spins .. (has_wins and " won" or " lost") .. (bonus_occured and ", bonus" or ""))
  end

  function hooks.OnFreeSpinsCountChanged(phone_ui, free_spins)
    if free_spins > 0 then print(string.format("Gold Rush: free spins left %d", free_spins)) end
  end

  function hooks.OnShowFreeSpinsWin(shown)
    if shown then print("Gold Rush: free spins won, results shown") end
  end

  function hooks.OnShowFreeSpinsLoose(shown)
    if shown then print("Gold Rush: free spins over without a win") end
  end

  function hooks.OnPaymentTableOpened(open)
    print(open and "Gold Rush: paytable opened" or "Gold Rush: paytable closed")
  end

  local shown_page = nil
  function hooks.OnPaymentTablePageActivated(page)
    -- Called as a page goes and as the next comes: only a new page is news.
    if page ~= shown_page then print(string.format("Gold Rush: paytable page %d", page)) end
    shown_page = page
  end

  function hooks.OnReelSpinStopped(reel_index)
    if reel_index == 5 and spins > 0 then print("Gold Rush: reels stopped after spin " .. spins) end
  end

  local level = CreateLevelTemplateSlots(element, hooks)
  if not level then return nil end

  -- The template runs this once when the screen goes.
  function level.OnLostScreen()
    print(string.format("Gold Rush: the slot screen is left after %d spins", spins))
  end

  -- Added for the pack's own texts.
  function level.GetSpinStats()
    return {spins = spins, wins = wins}
  end

  return level
end
