-- The Gold Rush bonus game. The slot stored "bonus.init" before it came here; its answer says how
-- many picks are left. Each pick asks the server for its prize; the last one brings the money,
-- and the result window's button sends "bonus.exit" and goes back to the slot.
return function(element, screen)
  local bonus = {}
  local picks_left = 0
  local total = 0
  local picked = {}
  local waiting = false
  local finished = false

  local FADE = 0.25
  local intro = {"grb_intro", "grb_intro_ok"}
  local result = {"grb_result", "grb_result_ok"}

  -- An event's field: a child node whose first attribute holds the value.
  local function field(event, name)
    local child = event:Child(name)
    local attributes = child and child:Attributes()
    return attributes and attributes[1] and attributes[1].value
  end

  local function show_state()
    SetTextLineTextWithReplacements("grb_total", FormatMoneyString(total), {})
    SetTextLineTextWithReplacements("grb_picks", tostring(picks_left), {})
  end

  local function show_result()
    finished = true
    SetTextLineTextWithReplacements("grb_result_text", FormatMoneyString(total), {})
    BonusShowWindowByAlpha(result, nil, {"grb_result_text"}, FADE, function()
      print("Gold Rush bonus: result shown, won " .. total)
    end)
  end

  -- The stored request's answer, once the server has sent it.
  function bonus.OnBonusInitResponse(event)
    picks_left = tonumber(field(event, "picksLeft")) or 0
    total = tonumber(field(event, "totalWin")) or 0
    print("Gold Rush bonus: entered with " .. picks_left .. " picks")
    show_state()
    if picks_left <= 0 then show_result() end
  end

  function bonus.StartPicking()
    BonusHideWindowByAlpha(intro, {"grb_intro_text"}, FADE, function()
      print("Gold Rush bonus: picking")
    end)
  end

  function bonus.Pick(index)
    if waiting or finished or picks_left <= 0 or picked[index] then return end
    picked[index] = true
    waiting = true
    VornConnectionSendMessage(1, {event = "bonus.pick", slotId = 1, index = index - 1})
  end

  function bonus.OnBonusPickResponse(event)
    waiting = false
    picks_left = tonumber(field(event, "picksLeft")) or 0
    total = tonumber(field(event, "totalWin")) or total
    print("Gold Rush bonus: picked " .. (field(event, "win") or "0") .. ", " .. picks_left .. " left")
    show_state()
    if picks_left <= 0 then show_result() end
  end

  function bonus.OnBonusMoneyResponse(event) end

  function bonus.Collect()
    if not finished then return end
    BonusHideWindowByAlpha(result, {"grb_result_text"}, FADE, function()
      VornConnectionSendMessage(1, {event = "bonus.exit", slotId = 1})
      print("Gold Rush bonus: back to the slot")
      SetSlotScreen("gold_rush", true)
    end)
  end

  -- The first update shows the intro; later ones wait for the stored request's answer.
  local started = false
  local entered = false
  function bonus.Update()
    if not started then
      started = true
      show_state()
      BonusShowWindowByAlpha(intro, nil, {"grb_intro_text"}, FADE, nil)
    end
    if not entered then
      local answer = VornConnectionGetStoredResponse("bonus.init")
      if answer then
        entered = true
        bonus.OnBonusInitResponse(answer)
      end
    end
  end

  return bonus
end
