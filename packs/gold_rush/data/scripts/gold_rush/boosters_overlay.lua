-- Gold Rush's boosters panel: automatic spins, ten at a time, with pause, resume and stop. The
-- slot copies "more follow" when each spin starts, so the flag set during a spin speaks for the
-- spin after the next one.
return function(element, screen)
  local overlay = {}
  local AUTO_SPINS = 10
  local left = 0
  local paused = false
  local enabled = true

  local function level() return game.scripts.level end

  local function show_buttons()
    local running = left > 0
    SetSpriteActive("gr_auto_start", enabled and not running)
    SetSpriteActive("gr_auto_start_d", not (enabled and not running))
    SetSpriteActive("gr_auto_pause", running and not paused)
    SetSpriteActive("gr_auto_resume", running and paused)
    SetSpriteActive("gr_auto_stop", running)
  end

  function overlay.SetState(state)
    enabled = state
    show_buttons()
  end

  function overlay.Start()
    if left > 0 or not enabled then return end
    left = AUTO_SPINS
    paused = false
    print(string.format("Gold Rush: auto spins started, %d to play", left))
    level().SetHasMoreAutoSpins(true)
    level().Play(nil, true)
    show_buttons()
  end

  function overlay.Pause()
    if left <= 0 or paused then return end
    paused = true
    print("Gold Rush: auto spins paused")
    level().SetAutoSpinPaused(true)
    show_buttons()
  end

  function overlay.Resume()
    if left <= 0 or not paused then return end
    paused = false
    print("Gold Rush: auto spins resumed")
    level().SetAutoSpinPaused(false)
    show_buttons()
  end

  function overlay.Stop()
    if left <= 0 then return end
    left = 0
    paused = false
    print("Gold Rush: auto spins stopped")
    level().SetHasMoreAutoSpins(false)
    level().SetAutoSpinPaused(false, true)
    show_buttons()
  end

  -- The slot ends automatic spinning itself (a bonus, free spins, a manual spin while paused).
  function overlay.ResetAutoSpins()
    if left > 0 then print("Gold Rush: auto spins ended") end
    left = 0
    paused = false
    show_buttons()
  end

  function overlay.OnSpinStarted(turbo_booster_spins)
    if left <= 0 then return end
    left = left - 1
    level().SetHasMoreAutoSpins(left > 1)
    print(string.format("Gold Rush: auto spin, %d left", left))
    show_buttons()
  end

  function overlay.OnSpinFinished(total_payout) return false end
  function overlay.IsShown() return true end
  function overlay.Show() end
  function overlay.GetAutoSpinsLeft() return left end

  return overlay
end
