-- The shop window of the buy-chips pack (`buy_chips_window`): three offers of chips or of
-- diamonds, each bought through the store; the close button hides the window.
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

  local function Show(kind, title_key)
    offers = OFFERS[kind]
    ActivateSprites(table.unpack(SPRITES))
    ActivateTextLines(table.unpack(LINES))
    SetTextLineTextWithReplacements("buy_chips_title", GetLocalizedString(title_key), {})
    for i, offer in ipairs(offers) do
      SetTextLineTextWithReplacements("buy_chips_offer_" .. i .. "_text", GetLocalizedString(offer.key), {})
    end
  end

  function shop.ShowBuyChips() Show("chips", "BUY_CHIPS_TITLE") end
  function shop.ShowBuyDiamonds() Show("diamonds", "BUY_DIAMONDS_TITLE") end
  function shop.IsShown() return offers ~= nil end

  function shop.Close()
    offers = nil
    DeactivateSprites(table.unpack(SPRITES))
    DeactivateTextLines(table.unpack(LINES))
  end

  function shop.Buy(i)
    local offer = offers and offers[i]
    if offer and CanBuyProducts() then BuyProduct(offer.product) end
  end

  function shop.OnBackPressed()
    if not offers then return false end
    shop.Close()
    return true
  end

  return shop
end
