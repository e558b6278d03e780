-- The shipped lobby's top bar: none, so it takes no height from the camera fit and shows no
-- balance. A mounted lobby pack brings its own copy of this file, which runs instead.
return function(element, screen)
  local bar = {GetHeight = function() return 0 end}
  for _, name in ipairs({"OnSizeChanged", "OnUserLevelUpdated", "OnUserDiamondsUpdated", "OnUserMoneyUpdated",
                         "MoneyForceUpdate"}) do
    bar[name] = function() end
  end
  return bar
end
