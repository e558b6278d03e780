-- The dialog script where the client runs without its dialog layer (tools and tests of the lower
-- layers): no window is ever shown, so every question about windows answers "none shown".
return function()
  local ops = {}
  for _, name in ipairs({"Update", "SetHideWindowFunction", "HideWindow", "ProcessWindowQueue", "OnOkPressed",
                         "OnCancelPressed", "ShowAlertWindow", "ShowBattleInfoWindow", "HideBattleInfoWindow"}) do
    ops[name] = function() end
  end
  ops.IsAlertWindowShown = function() return nil end
  ops.IsWindowPausedGame = function() return false end
  ops.OnBackPressed = function() return false end
  return ops
end
