-- The lobby pack's top bar: the player's balance. Its height shrinks on short windows, and the
-- camera fit asks for it after telling the window's size.
return function(element, screen)
  local top = {}
  local height = 72

  local function ShowBalance()
    local money = GetUserMoney and GetUserMoney()
    SetTextLineTextWithReplacements("top_bar_balance", money and FormatMoneyString(money) or "", {})
  end

  function top.OnSizeChanged(width, h)
    height = h < 640 and 56 or 72
  end
  function top.GetHeight() return height end
  function top.MoneyForceUpdate(money) ShowBalance() end
  function top.OnUserMoneyUpdated(money) ShowBalance() end
  function top.OnUserDiamondsUpdated(diamonds) end
  function top.OnUserLevelUpdated(user_level) end
  -- The profile button opens the player's own profile.
  function top.OnProfile()
    local windows = game.scripts.ui_windows
    if windows and windows.ShowProfileWindow and GetUserId then windows.ShowProfileWindow(GetUserId()) end
  end
  -- The level bar opens how far the next level is.
  function top.OnLevelBar()
    local windows = game.scripts.ui_windows
    if windows and windows.ShowPopupTopWindow then windows.ShowPopupTopWindow() end
  end

  ShowBalance()
  return top
end
