-- The shop window of the buy-chips pack (`buy_chips_window`): three offers of chips or of
-- diamonds, each bought through the store. It shows as a window of the dialogs' main stack: it
-- pauses the game, takes the place of the loading window, and the back key or its close button
-- hides it.
local OFFERS = {
  chips = {
    {product = "vellory.chips.small", key = "BUY_CHIPS_OFFER_SMALL"},
    {product = "vellory.chips.medium", key = "BUY_CHIPS_OFFER_MEDIUM"},
    {product = "vellory.chips.large", key = "BUY_CHIPS_OFFER_LARGE"},
  },
  diamonds = {
    {product = "vellory.diamonds.small", key = "BUY_DIAMONDS_OFFER_SMALL"},
    {product = "vellory.diamonds.medium", key = "BUY_DIAMONDS_OFFER_MEDIUM"},
    {product = "vellory.diamonds.large", key = "BUY_DIAMONDS_OFFER_LARGE"},
  },
}
local SPRITES = {"buy_chips_screen_lock", "buy_chips_background", "buy_chips_close_button",
                 "buy_chips_offer_1", "buy_chips_offer_2", "buy_chips_offer_3"}
local LINES = {"buy_chips_title", "buy_chips_offer_1_text", "buy_chips_offer_2_text", "buy_chips_offer_3_text"}

return function(element, screen)
  local shop = {}
  local offers = nil
  local window = {
    resource = "data/res/materials/buy_chips_window_layers.xmtl",
    sprites = SPRITES,
    all_sprites = SPRITES,
    all_text_lines = LINES,
  }
  -- Every way out (the close button, the back key, a window shown in its place) ends the page.
  window.on_hide = function() offers = nil end

  local function Show(kind, title_key)
    local windows = game.scripts.ui_windows
    if not (windows and windows.ShowWindow) then return end
    -- The page starts once shown: the show first hides what the stack holds, this page included,
    -- and a show refused under an error alert leaves no page open.
    windows.ShowWindow(window, nil, LINES, nil, function()
      offers = OFFERS[kind]
      SetTextLineTextWithReplacements("buy_chips_title", GetLocalizedString(title_key), {})
      for i, offer in ipairs(offers) do
        SetTextLineTextWithReplacements("buy_chips_offer_" .. i .. "_text", GetLocalizedString(offer.key), {})
      end
    end, false, false, {hide_on_back = true})
  end

  function shop.ShowBuyChips() Show("chips", "BUY_CHIPS_TITLE") end
  function shop.ShowBuyDiamonds() Show("diamonds", "BUY_DIAMONDS_TITLE") end
  function shop.IsShown() return offers ~= nil end

  function shop.Close()
    if offers then game.scripts.ui_windows.HideWindow() end
  end

  function shop.Buy(i)
    local offer = offers and offers[i]
    if offer and CanBuyProducts() then BuyProduct(offer.product) end
  end

  return shop
end
